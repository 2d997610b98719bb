#include "platform/gtk/rendering.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/rendering_rule.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

// Web process: past a third of this the engine drops caches it can rebuild, past half it works
// harder; one application page needs far less, so this only bites when something grows.
constexpr unsigned kWebProcessLimitMb = 512;
constexpr unsigned kNetworkProcessLimitMb = 192;

WebKitMemoryPressureSettings* pressure_settings(unsigned limit_mb) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
  return settings;
}

bool has_render_node() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (std::strncmp(name, "renderD", 7) != 0) continue;
    std::string path = std::string("/dev/dri/") + name;
    if (g_access(path.c_str(), R_OK | W_OK) == 0) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

// The GL renderer's name from a throw-away surfaceless EGL context, or nullopt when there is no
// such context to be had. Loads the driver, so it runs off the UI thread.
std::optional<std::string> probe_gl_renderer() {
  auto get_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_display == nullptr) return std::nullopt;
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (eglBindAPI(EGL_OPENGL_ES_API) == EGL_TRUE) {
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned kGlRenderer = 0x1F01;
        auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
        const unsigned char* text = get_string != nullptr ? get_string(kGlRenderer) : nullptr;
        if (text != nullptr) renderer = reinterpret_cast<const char*>(text);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(display, context);
    }
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

void set_policy(WebKitWebView* view, rendering::Acceleration choice, const char* why) {
  bool always = choice == rendering::Acceleration::kAlways;
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(view),
      always ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  diag::debug(std::string("hardware acceleration ") + (always ? "on" : "off") + " (" + why + ")");
}

struct Probe {
  GWeakRef view;
  rendering::Acceleration choice = rendering::Acceleration::kNever;
  std::string renderer;
};

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* network = pressure_settings(kNetworkProcessLimitMb);
  webkit_website_data_manager_set_memory_pressure_settings(network);
  webkit_memory_pressure_settings_free(network);

  WebKitMemoryPressureSettings* web = pressure_settings(kWebProcessLimitMb);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", web, nullptr));
  webkit_memory_pressure_settings_free(web);
  // One long-lived page and its message frames: no back-forward cache, a small memory cache.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_rendering_policy(WebKitWebView* view) {
  auto forced = rendering::parse_override(std::getenv(rendering::kOverrideVariable));
  if (forced) {
    set_policy(view, *forced, "set by the environment");
    return;
  }
  if (!has_render_node()) {
    set_policy(view, rendering::Acceleration::kNever, "no GPU render node");
    return;
  }
  // Until the probe answers the engine's default stands; one switch at most, early in the run.
  auto* probe = new Probe;
  g_weak_ref_init(&probe->view, view);
  std::thread([probe] {
    std::optional<std::string> renderer = probe_gl_renderer();
    probe->choice = rendering::choose(std::nullopt, true, renderer);
    probe->renderer = renderer.value_or("no renderer");
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Probe*>(data);
          if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&p->view))) {
            set_policy(v, p->choice, p->renderer.c_str());
            g_object_unref(v);
          }
          g_weak_ref_clear(&p->view);
          delete p;
          return G_SOURCE_REMOVE;
        },
        probe);
  }).detach();
}

}  // namespace platform::gtk
