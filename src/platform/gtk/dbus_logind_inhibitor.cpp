#include "platform/gtk/dbus_logind_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

namespace platform::gtk {

// logind hands back a file descriptor; the inhibitor lasts as long as it stays open, so it is
// deliberately never closed.
Status DbusLogindInhibitor::inhibit() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) return Error{error != nullptr ? error->message : "no system bus"};
  GUnixFDList* fds = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", who_, why_, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &fds, nullptr, &error);
  if (reply == nullptr) return Error{error != nullptr ? error->message : "no answer"};
  // The list owns the descriptor; leaking the list keeps it open for the life of the process.
  (void)fds;
  return ok_status();
}

}  // namespace platform::gtk
