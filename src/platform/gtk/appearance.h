// The desktop's light or dark preference, followed for the web view's colour-scheme query.
//
// GTK 3 does not read the freedesktop appearance setting that current desktops keep, so the web
// view would never see a dark preference there. The desktop portal's settings are read once,
// without holding up the start, and followed while the program runs; the preference becomes
// GTK's "prefer dark theme", which the web view's prefers-color-scheme follows. Without a portal
// GTK's own settings stay as they are.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::gtk {

// org.freedesktop.appearance color-scheme.
enum class ColorScheme : std::uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

class Appearance {
 public:
  // Starts following the desktop's preference; UI thread, after GTK is initialised.
  static std::unique_ptr<Appearance> follow_desktop();
  ~Appearance();
  Appearance(const Appearance&) = delete;
  Appearance& operator=(const Appearance&) = delete;

 private:
  Appearance();
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* iface,
                         const gchar* signal, GVariant* params, gpointer self);
  void read(const char* method);
  // Applies a color-scheme value as the portal sent it (any nesting of variants).
  void apply(GVariant* value, const char* from);
  void apply(ColorScheme scheme);

  GCancellable* cancel_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  bool tried_old_read_ = false;
  // GTK's own preference, from before the desktop's replaced it; "no preference" brings it back.
  std::optional<gboolean> gtk_own_;
};

}  // namespace platform::gtk
