#include "power/power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <mutex>
#include <string>

#include "util/diag.h"

namespace power {

namespace {

constexpr const char* kReason = "Checking for new mail";

// logind hands back a file descriptor; the inhibitor lasts as long as it stays open, so it is
// deliberately never closed.
Status take_logind_idle_inhibitor() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) return Error{error != nullptr ? error->message : "no system bus"};
  GUnixFDList* fds = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", "Corvane", kReason, "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &fds, nullptr, &error);
  if (reply == nullptr) return Error{error != nullptr ? error->message : "no answer"};
  // The list owns the descriptor; leaking the list keeps it open for the life of the process.
  (void)fds;
  return ok_status();
}

std::mutex g_inhibitor_mu;
Inhibitor g_take = &take_logind_idle_inhibitor;
std::once_flag g_once;

}  // namespace

void set_inhibitor_for_testing(Inhibitor take) {
  std::lock_guard lock(g_inhibitor_mu);
  g_take = std::move(take);
}

void inhibit_idle() {
  std::call_once(g_once, [] {
    Inhibitor take;
    {
      std::lock_guard lock(g_inhibitor_mu);
      take = g_take;
    }
    Status s = take();
    if (!s) diag::line("could not keep the system from idling (" + s.error() + "); mail is still polled");
  });
}

}  // namespace power
