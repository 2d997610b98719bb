#include "platform/gtk/rendering.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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
// such context to be had. Loads the driver, so it runs in the probe's child process only.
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

// The child's answer may never come (a driver that hangs): it is ended after this.
constexpr guint kProbeSeconds = 10;

struct Probe {
  GWeakRef view;
  GSubprocess* child = nullptr;
  guint timer = 0;
};

// The probe's answer: the first line the child printed, nullopt when it printed nothing.
std::optional<std::string> first_line(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string line(text);
  if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  if (line.empty()) return std::nullopt;
  return line;
}

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  g_autofree char* out = nullptr;
  g_autoptr(GError) error = nullptr;
  std::optional<std::string> renderer;
  if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &error)) {
    renderer = first_line(out);
  } else {
    diag::debug(std::string("the GL probe gave no answer: ") +
                (error != nullptr ? error->message : "unknown"));
  }
  if (probe->timer != 0) g_source_remove(probe->timer);
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&probe->view))) {
    std::string why = renderer.value_or("no renderer");
    set_policy(view, rendering::choose(std::nullopt, true, renderer), why.c_str());
    g_object_unref(view);
  }
  g_weak_ref_clear(&probe->view);
  g_object_unref(probe->child);
  delete probe;
}

// The path of this program, for the probe's child.
std::string own_executable() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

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
  // The probe loads the GL driver (for a software renderer, LLVM with it): in a child of its own,
  // which takes all of that with it when it ends.
  std::string self = own_executable();
  GError* error = nullptr;
  GSubprocess* child =
      self.empty() ? nullptr
                   : g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                    G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                      &error, self.c_str(), rendering::kProbeArgument, nullptr);
  if (child == nullptr) {
    set_policy(view, rendering::Acceleration::kNever,
               error != nullptr ? error->message : "the GL probe could not start");
    g_clear_error(&error);
    return;
  }
  auto* probe = new Probe;
  g_weak_ref_init(&probe->view, view);
  probe->child = child;
  probe->timer = g_timeout_add_seconds(
      kProbeSeconds,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Probe*>(data);
        p->timer = 0;
        g_subprocess_force_exit(p->child);
        return G_SOURCE_REMOVE;
      },
      probe);
  g_subprocess_communicate_utf8_async(child, nullptr, nullptr, &on_probe_answer, probe);
}

int print_gl_renderer() {
  if (auto renderer = probe_gl_renderer()) std::printf("%s\n", renderer->c_str());
  std::fflush(stdout);
  return 0;
}

void keep_gl_out_of_this_process() {
  auto forced = rendering::parse_override(std::getenv(rendering::kOverrideVariable));
  bool software = forced ? *forced == rendering::Acceleration::kNever : !has_render_node();
  if (!software) return;
  // GTK reads it when it opens the display; an explicit choice of the user's stands.
  setenv("GDK_GL", "disable", 0);
  // The EGL dispatcher reads its vendor list once, on first use: made empty here, it stays empty
  // for this process, and the variable is gone again before any other process is started.
  if (std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr ||
      std::getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr)
    return;
  setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", 1);
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  unsetenv("__EGL_VENDOR_LIBRARY_FILENAMES");
}

}  // namespace platform::gtk
