// What the desktop opens for the page: addresses with their default handler, files in the file
// manager.
#include "platform/gtk/shell.h"

namespace platform::gtk {

// The result arrives later: done runs once, from the callback on the main context, with success or
// with an Error that carries the address and the reason.
void GtkShell::launch_uri(const std::string& uri, StatusFn done) {
  // Before there is a window the default display serves; with no display at all the context stays
  // null, which GIO accepts.
  GdkDisplay* display = window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  g_autoptr(GAppLaunchContext) context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  struct Launch {
    StatusFn done;
    std::string uri;
  };
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Takes back ownership of the Launch passed as user data, so it is freed on both paths. It
        // holds its own copy of the address because the caller's string may be gone by now.
        std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          launch->done(ok_status());
        } else {
          std::string why = error != nullptr ? error->message : "no application could open it";
          launch->done(Error{"could not open " + launch->uri + ": " + why});
        }
      },
      new Launch{std::move(done), uri});
}

void GtkShell::reveal(const std::string& path, StatusFn done) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string why = error != nullptr ? error->message : "not a file path";
    done(Error{"could not reveal " + path + ": " + why});
    return;
  }
  std::string item(uri);
  g_autofree gchar* parent = g_path_get_dirname(path.c_str());
  g_autofree gchar* folder_uri = g_filename_to_uri(parent, nullptr, nullptr);
  std::string folder = folder_uri != nullptr ? folder_uri : "";
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_));
  if (bus == nullptr) {
    launch_uri(folder, std::move(done));
    return;
  }
  // The desktop's file manager selects the item; without one, its folder opens instead.
  struct Reveal {
    GtkShell* shell;
    std::string folder;
    StatusFn done;
  };
  // The ^as format reads up to the null and copies the strings, so these locals need not outlive
  // the call. The last s is the startup id, left empty.
  const gchar* items[] = {item.c_str(), nullptr};
  // No answer within 5000 ms counts as an error, so a file manager that hangs also leads to the
  // folder being opened.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (answer != nullptr) {
          r->done(ok_status());
          return;
        }
        // launch_uri copies the folder before it returns, so r may be freed right after. From here
        // done reports on opening the folder, not on the selection.
        r->shell->launch_uri(r->folder, std::move(r->done));
      },
      new Reveal{this, folder, std::move(done)});
}

}  // namespace platform::gtk
