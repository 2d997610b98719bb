#include "platform/gtk/file_drops.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "util/diag.h"

namespace platform::gtk {

namespace {

// What one drop may hand to the page: its bytes travel inside a script, and no mail takes more
// (the service refuses a message whose attachments hold over 30 MiB). A file that does not fit is
// not read at all; the page is told its name and size, and refuses it visibly.
constexpr std::uint64_t kMaxDropBytes = 64ull * 1024 * 1024;

struct DropState {
  std::function<bool()> page_is_ours;
  GdkDragContext* context = nullptr;  // the drag the paths below came with (a reference)
  std::vector<std::string> paths;

  void hold(GdkDragContext* next) {
    if (next != nullptr) g_object_ref(next);
    if (context != nullptr) g_object_unref(context);
    context = next;
  }
  ~DropState() { hold(nullptr); }
};

// The local regular files of a dropped address list (folders and remote addresses are not files
// a mail can carry).
std::vector<std::string> local_files(GtkSelectionData* data) {
  std::vector<std::string> paths;
  g_auto(GStrv) uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return paths;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    g_autofree gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr && g_file_test(path, G_FILE_TEST_IS_REGULAR)) paths.emplace_back(path);
  }
  return paths;
}

std::string base_name(const std::string& path) {
  g_autofree gchar* base = g_path_get_basename(path.c_str());
  g_autofree gchar* display = g_filename_display_name(base);
  return display;
}

std::string mime_type(const std::string& name, const gchar* bytes, gsize size) {
  g_autofree gchar* guessed =
      g_content_type_guess(name.c_str(), reinterpret_cast<const guchar*>(bytes), size, nullptr);
  g_autofree gchar* mime = guessed != nullptr ? g_content_type_get_mime_type(guessed) : nullptr;
  return mime != nullptr ? mime : "application/octet-stream";
}

// A dropped file as the shell found it on the disk.
struct Dropped {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
};

// Which files of a drop are handed over (in order, while they fit within kMaxDropBytes) and which
// are left out; only the sizes are read here.
void plan_drop(const std::vector<std::string>& paths, std::vector<Dropped>& taken,
               std::vector<Dropped>& left) {
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    GStatBuf st;
    Dropped file{path, base_name(path), 0};
    if (g_stat(path.c_str(), &st) != 0) {
      diag::line("could not read the dropped file " + file.name);
      continue;
    }
    file.size = static_cast<std::uint64_t>(st.st_size);
    if (file.size > kMaxDropBytes - total) {
      diag::line("the dropped file " + file.name + " was left out: the files of one drop may hold " +
                 std::to_string(kMaxDropBytes / (std::uint64_t{1024} * 1024)) + " MiB at most");
      left.push_back(std::move(file));
      continue;
    }
    total += file.size;
    taken.push_back(std::move(file));
  }
}

// The files as the page's script receives them: name, type and content in base64. Runs on a
// worker thread: a large drop must not hold the window.
nlohmann::json read_files(const std::vector<Dropped>& files) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& file : files) {
    g_autofree gchar* bytes = nullptr;
    gsize size = 0;
    g_autoptr(GError) error = nullptr;
    if (!g_file_get_contents(file.path.c_str(), &bytes, &size, &error)) {
      diag::line("could not read the dropped file " + file.name + ": " +
                 (error != nullptr ? error->message : "?"));
      continue;
    }
    // It may have grown since it was measured.
    if (size > file.size) size = static_cast<gsize>(file.size);
    g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
    out.push_back({{"name", file.name}, {"type", mime_type(file.name, bytes, size)}, {"data", encoded}});
  }
  return out;
}

// A drop as a browser makes it: dragenter and dragover at the element under the pointer, and the
// drop only when the page took the dragover. A page that does not take it gets nothing, and the
// view is never sent to the files.
constexpr const char* kDeliver = R"JS(
(function (files, refused, x, y) {
  window.__velmoraDrag = null;
  const decode = (text) => {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  };
  const transfer = new DataTransfer();
  for (const f of files) transfer.items.add(new File([decode(f.data)], f.name, { type: f.type }));
  const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: transfer };
  // What was left out, by name and size, for the element under the drop to tell (only a page
  // part that takes files listens).
  if (refused.length > 0) {
    target.dispatchEvent(new CustomEvent('velmora:drop-refused', { bubbles: true, composed: true, detail: { files: refused } }));
  }
  target.dispatchEvent(new DragEvent('dragenter', init));
  const over = new DragEvent('dragover', init);
  target.dispatchEvent(over);
  if (over.defaultPrevented && files.length > 0) target.dispatchEvent(new DragEvent('drop', init));
  else target.dispatchEvent(new DragEvent('dragleave', init));
})
)JS";

// While files are dragged over the page: the enter, over and leave events a browser sends, with
// the files' names (their content comes with the drop; a browser hides it until then too).
constexpr const char* kHover = R"JS(
(function (names, x, y) {
  const s = window.__velmoraDrag || (window.__velmoraDrag = { transfer: new DataTransfer(), target: null });
  if (s.transfer.items.length === 0) for (const name of names) s.transfer.items.add(new File([], name));
  const target = document.elementFromPoint(x, y) || document.body || document.documentElement;
  const init = { bubbles: true, cancelable: true, composed: true, clientX: x, clientY: y, dataTransfer: s.transfer };
  if (target !== s.target) {
    if (s.target) s.target.dispatchEvent(new DragEvent('dragleave', { ...init, relatedTarget: target }));
    target.dispatchEvent(new DragEvent('dragenter', { ...init, relatedTarget: s.target }));
    s.target = target;
  }
  target.dispatchEvent(new DragEvent('dragover', init));
})
)JS";

constexpr const char* kLeave = R"JS(
(function () {
  const s = window.__velmoraDrag;
  window.__velmoraDrag = null;
  if (s && s.target) s.target.dispatchEvent(new DragEvent('dragleave', { bubbles: true, cancelable: true, composed: true, dataTransfer: s.transfer }));
})()
)JS";

void run_script(GtkWidget* widget, const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// The widget's point in the page's pixels, at the view's zoom level.
std::string page_point(GtkWidget* widget, gint x, gint y) {
  const double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
  const double scale = zoom > 0 ? zoom : 1.0;
  return std::to_string(static_cast<int>(x / scale)) + "," + std::to_string(static_cast<int>(y / scale));
}

bool ours(const DropState& state, GdkDragContext* context) {
  return state.context == context && !state.paths.empty() && state.page_is_ours();
}

void on_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer state_ptr) {
  auto& state = *static_cast<DropState*>(state_ptr);
  GdkAtom target = gtk_selection_data_get_target(data);
  if (target != gdk_atom_intern_static_string("text/uri-list")) return;
  state.hold(context);
  state.paths = local_files(data);
}

// WebKit would tell the page of a drag without files, which the page then refuses: once the
// drag's files are known, the motions are the shell's.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer state_ptr) {
  auto& state = *static_cast<DropState*>(state_ptr);
  if (!ours(state, context)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  nlohmann::json names = nlohmann::json::array();
  for (const auto& path : state.paths) names.push_back(base_name(path));
  run_script(widget, std::string(kHover) + "(" +
                         names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "," +
                         page_point(widget, x, y) + ")");
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer state_ptr) {
  auto& state = *static_cast<DropState*>(state_ptr);
  if (ours(state, context)) run_script(widget, kLeave);
}

// A drop on its way to the page: read on a worker thread, handed over on the UI thread.
// nlohmann::json's destructor is noexcept; the check sees the allocation inside it and cannot
// know it never throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct DropJob {
  std::vector<Dropped> taken;
  std::vector<Dropped> left;
  std::string point;
  nlohmann::json files;
};

void read_job(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<DropJob*>(data);
  job->files = read_files(job->taken);
  g_task_return_boolean(task, TRUE);
}

void deliver_job(GObject* view, GAsyncResult* result, gpointer) {
  auto* job = static_cast<DropJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->files.empty() && job->left.empty()) return;
  nlohmann::json refused = nlohmann::json::array();
  for (const auto& file : job->left) refused.push_back({{"name", file.name}, {"size", file.size}});
  diag::debug("handing " + std::to_string(job->files.size()) + " dropped file(s) to the page");
  const auto dump = [](const nlohmann::json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  run_script(GTK_WIDGET(view),
             std::string(kDeliver) + "(" + dump(job->files) + "," + dump(refused) + "," + job->point + ")");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer state_ptr) {
  auto& state = *static_cast<DropState*>(state_ptr);
  if (!ours(state, context)) return FALSE;
  std::vector<std::string> paths = std::move(state.paths);
  state.paths.clear();
  state.hold(nullptr);
  // WebKit's own handler runs after this one; it would give the page an address and no files.
  g_signal_stop_emission_by_name(widget, "drag-drop");
  gtk_drag_finish(context, TRUE, FALSE, time);
  auto* job = new DropJob();
  plan_drop(paths, job->taken, job->left);
  job->point = page_point(widget, x, y);
  // The task holds the view until the files are handed over.
  g_autoptr(GTask) task = g_task_new(widget, nullptr, &deliver_job, nullptr);
  g_task_set_task_data(
      task, job, +[](gpointer data) { delete static_cast<DropJob*>(data); });
  g_task_run_in_thread(task, &read_job);
  return TRUE;
}

}  // namespace

void attach_file_drops(WebKitWebView* view, std::function<bool()> page_is_ours) {
  auto* state = new DropState();
  state->page_is_ours = std::move(page_is_ours);
  g_object_set_data_full(
      G_OBJECT(view), "velmora-file-drops", state,
      +[](gpointer data) { delete static_cast<DropState*>(data); });
  // Before WebKit's handlers, which it connects to run after the default ones.
  g_signal_connect(view, "drag-data-received", G_CALLBACK(&on_data_received), state);
  g_signal_connect(view, "drag-motion", G_CALLBACK(&on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(&on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(&on_drop), state);
}

}  // namespace platform::gtk
