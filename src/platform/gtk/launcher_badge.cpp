/*
 * Turns a count into a broadcast signal on the session bus; init must come first, since it builds
 * the two strings update sends.
 */
#include "platform/gtk/launcher_badge.h"

#include <gio/gio.h>

namespace platform::gtk {

void LauncherBadge::init(const std::string& application_id) {
  app_uri_ = "application://" + application_id + ".desktop";
  object_path_ = "/" + application_id + "/LauncherEntry";
  // D-Bus object paths allow neither dots nor hyphens: org.a-b becomes /org/a/b/LauncherEntry.
  for (char& c : object_path_) {
    if (c == '.' || c == '-') c = '/';
  }
}

void LauncherBadge::update(std::optional<std::int64_t> count) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  std::int64_t value = count.value_or(0);
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  // A negative count is treated like none: -2 sends 0 with count-visible false, while 5 sends 5
  // with true.
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(value > 0 ? value : 0));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(value > 0));
  g_dbus_connection_emit_signal(bus, nullptr, object_path_.c_str(), "com.canonical.Unity.LauncherEntry",
                                "Update", g_variant_new("(sa{sv})", app_uri_.c_str(), &props), nullptr);
}

}  // namespace platform::gtk
