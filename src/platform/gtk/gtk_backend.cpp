// The application's life: building it, its event loop, single-instance activation, quitting and
// restarting.
#include "platform/gtk/gtk_backend.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "assets/policy.h"
#include "platform/gtk/bench_marks.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/shell_handle.h"
#include "util/diag.h"

namespace platform::gtk {

Status GtkShell::build(Handlers handlers) {
  handlers_ = std::move(handlers);
  handle_ = std::make_shared<ShellHandle>(this);
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open a display"};
  bench_marks::shell_mark("gtk-ready");
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  // Without a session bus there is no one to be single-instance with; an automation run is a
  // separate instance by design.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    diag::line(std::string("no session bus (") + (error ? error->message : "unknown") +
               "); running without single-instance handling");
    flags = G_APPLICATION_NON_UNIQUE;
  }
  if (options_.automation) flags = G_APPLICATION_NON_UNIQUE;
  gapp_ = gtk_application_new(options_.application_id.c_str(), flags);
  if (gapp_ == nullptr) return Error{"invalid application identifier"};
  g_signal_connect(gapp_, "activate", G_CALLBACK(&GtkShell::on_activate), this);
  badge_.init(options_.application_id);
  return ok_status();
}

int GtkShell::run() {
  if (options_.quit_running) return quit_running_instance();
  start_page_early();
  if (options_.start_hidden && g_application_get_is_registered(G_APPLICATION(gapp_)) &&
      g_application_get_is_remote(G_APPLICATION(gapp_))) {
    // Already running: a start at login must not bring its window up.
    diag::debug("already running; a hidden start leaves it alone");
    return 0;
  }
  char* argv[] = {const_cast<char*>("velmora-dedi"), nullptr};
  int status = g_application_run(G_APPLICATION(gapp_), 1, argv);
  queue_.close();
  if (restart_) {
    // The fresh copy must be able to take the single-instance name at once: give it up on the
    // application's own connection and wait for the bus to confirm.
    if (!options_.automation) {
      g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (bus != nullptr) {
        [[maybe_unused]] g_autoptr(GVariant) released = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", options_.application_id.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      }
    }
    std::vector<char*> args;
    for (auto& a : options_.arguments) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    // Descriptors are opened close-on-exec, so the web view's helper processes see us go.
    ::execv(options_.executable.c_str(), args.data());
    diag::line(std::string("could not restart: ") + std::strerror(errno));
    return 1;
  }
  return exit_code_ != 0 ? exit_code_ : status;
}

// The web process takes the longest of a start: the page is asked for as soon as this process
// knows it is the one to show it, before the window exists. A second start, which only hands
// over to the running one, starts no web process.
void GtkShell::start_page_early() {
  // Running the application tries again and says why.
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, nullptr)) return;
  if (g_application_get_is_remote(G_APPLICATION(gapp_))) return;
  create_web_view();
  load_page(std::string(assets::kPageOrigin) + "/");
  bench_marks::shell_mark("navigation-requested");
}

// `--quit`: the desktop entry's Quit action, the way to end the program while its window is
// hidden. The running instance's own "quit" action runs there; nothing starts here.
int GtkShell::quit_running_instance() {
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, &error)) {
    diag::line(std::string("could not reach the running program: ") + (error ? error->message : "unknown"));
    return 1;
  }
  if (!g_application_get_is_remote(G_APPLICATION(gapp_))) {
    diag::line(options_.product_name + " is not running");
    return 0;
  }
  g_action_group_activate_action(G_ACTION_GROUP(gapp_), "quit", nullptr);
  // The call goes out without waiting for an answer; it must leave before the process does.
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  return 0;
}

void GtkShell::quit(int code, bool restart) {
  end_quit_wait();
  exit_code_ = code;
  restart_ = restart && !options_.executable.empty();
  if (restart && options_.executable.empty())
    diag::line("cannot restart: the program's own path is not known");
  g_application_quit(G_APPLICATION(gapp_));
}

namespace {

// One wait for the page's answer to the quit; the shell may be gone by the time WebKit answers,
// so the answer only reaches it while the wait has not been cancelled.
struct QuitWait {
  GtkShell* shell;
  GCancellable* cancel;
};

}  // namespace

void GtkShell::quit_after_page() {
  if (quitting_) return;
  quitting_ = true;
  if (view_ == nullptr || !page_is_ours()) return finish_quit();
  // The page's window event; its listeners write what they hold (local storage is synchronous
  // for the page), and the script's answer comes after they ran.
  static constexpr char kTell[] =
      "(function () { try { window.dispatchEvent(new Event('velmora:quitting')); } catch (e) {} return true; "
      "})()";
  quit_timer_ = g_timeout_add(
      kQuitWaitMs,
      +[](gpointer self) -> gboolean {
        auto* shell = static_cast<GtkShell*>(self);
        shell->quit_timer_ = 0;
        diag::line("the page did not answer the quit in time; quitting without it");
        shell->finish_quit();
        return G_SOURCE_REMOVE;
      },
      this);
  auto* wait = new QuitWait{this, g_cancellable_new()};
  quit_cancel_ = G_CANCELLABLE(g_object_ref(wait->cancel));
  webkit_web_view_evaluate_javascript(
      view_, kTell, -1, nullptr, nullptr, wait->cancel,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<QuitWait*>(data);
        [[maybe_unused]] g_autoptr(JSCValue) value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!g_cancellable_is_cancelled(w->cancel)) w->shell->finish_quit();
        g_object_unref(w->cancel);
        delete w;
      },
      wait);
}

void GtkShell::end_quit_wait() {
  if (quit_timer_ != 0) {
    g_source_remove(quit_timer_);
    quit_timer_ = 0;
  }
  if (quit_cancel_ != nullptr) {
    g_cancellable_cancel(quit_cancel_);
    g_object_unref(quit_cancel_);
    quit_cancel_ = nullptr;
  }
}

void GtkShell::finish_quit() {
  end_quit_wait();
  if (gapp_ != nullptr) g_application_quit(G_APPLICATION(gapp_));
}

void GtkShell::on_activate(GtkApplication* /*gapp*/, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  App app = self->handle_;
  if (self->window_ != nullptr) {
    // Started again while running: the reopen request. A minimised window counts as not
    // visible, so starting the program again brings it back too.
    GdkWindow* gw = gtk_widget_get_window(self->window_);
    bool iconified = gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    bool visible = gtk_widget_get_visible(self->window_) && !iconified;
    diag::debug(std::string("reopen requested; main window visible: ") + (visible ? "yes" : "no"));
    if (self->handlers_.run_event) self->handlers_.run_event(app, RunEvent{RunEvent::Kind::Reopen, visible});
    // No desktop brings a running program's window forward on a second start by itself: a
    // visible window behind others is raised here (with the start's activation token, which
    // GtkApplication has taken from the request).
    if (visible) gtk_window_present(GTK_WINDOW(self->window_));
    return;
  }
  bench_marks::shell_mark("activated");
  self->appearance_ = Appearance::follow_desktop();
  if (self->handlers_.run_event) self->handlers_.run_event(app, RunEvent{RunEvent::Kind::Ready, false});
  self->create_main_window();
  // Hidden windows keep the application alive; this keeps it alive even without one.
  g_application_hold(G_APPLICATION(self->gapp_));
  if (self->handlers_.setup) {
    Status s = self->handlers_.setup(app, *self);
    if (!s) g_application_quit(G_APPLICATION(self->gapp_));
  }
  bench_marks::shell_mark("setup-done");
}

std::unique_ptr<Backend> make_backend(const Options& options) {
  return std::make_unique<GtkShell>(options);
}

}  // namespace platform::gtk
