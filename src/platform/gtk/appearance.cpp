/*
 * Makes GTK's dark preference follow the desktop's colour scheme, read from the settings portal
 * over the session bus. Connecting, subscribing to changes and the first read run asynchronously
 * through callbacks. The read and the change signal both end in apply(), which unwraps the value
 * and sets the GTK property. GTK's own value is remembered so that it can be restored when the
 * desktop has no preference.
 */
#include "platform/gtk/appearance.h"

#include <gtk/gtk.h>

#include <string>

#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
// The window may show before the answer; this only bounds how long a silent portal is waited for.
constexpr int kReadTimeoutMs = 3000;

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

std::string error_text(const GError* error) {
  return error != nullptr ? error->message : "unknown error";
}

}  // namespace

Appearance::Appearance() : cancel_(g_cancellable_new()) {}

Appearance::~Appearance() {
  // Pending answers see the cancellation and leave this object alone.
  g_cancellable_cancel(cancel_);
  if (bus_ != nullptr) {
    // The subscription carries a raw pointer to this object, so it must end before the object
    // does, and while the connection is still referenced.
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

std::unique_ptr<Appearance> Appearance::follow_desktop() {
  std::unique_ptr<Appearance> self(new Appearance());
  // Returns before the bus is connected; on_bus is called later from the main loop. The raw
  // pointer stays valid because the object is on the heap, however the unique_ptr is moved.
  g_bus_get(G_BUS_TYPE_SESSION, self->cancel_, &Appearance::on_bus, self.get());
  return self;
}

void Appearance::on_bus(GObject* /*source*/, GAsyncResult* result, gpointer self_ptr) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_finish(result, &error);
  // self_ptr is not touched on this path: after a cancellation the object may already be gone.
  if (bus == nullptr) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      diag::debug("no session bus for the desktop's appearance: " + error_text(error));
    }
    return;
  }
  auto* self = static_cast<Appearance*>(self_ptr);
  if (g_cancellable_is_cancelled(self->cancel_)) return;
  // Moves the reference into the object, so the automatic release at the end of this function does
  // nothing and the destructor drops it.
  self->bus_ = static_cast<GDBusConnection*>(g_steal_pointer(&bus));
  // Listening first, so a change made while the first answer is on its way is not missed.
  self->subscription_ = g_dbus_connection_signal_subscribe(self->bus_, kPortal, kSettings, "SettingChanged",
                                                           kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                                           &Appearance::on_changed, self, nullptr);
  self->read("ReadOne");
}

// ReadOne answers (v) holding the value; older portals only have Read, whose (v) holds a v.
void Appearance::read(const char* method) {
  g_dbus_connection_call(bus_, kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kReadTimeoutMs, cancel_, &Appearance::on_read, this);
}

void Appearance::on_read(GObject* source, GAsyncResult* result, gpointer self_ptr) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (answer == nullptr) {
    // Must come before any use of self_ptr, as cancellation means the object is being or has been
    // destroyed.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    auto* self = static_cast<Appearance*>(self_ptr);
    bool no_read_one = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    // The flag allows one fallback only: if Read is unknown too, the failure is logged and nothing
    // more is asked.
    if (no_read_one && !self->tried_old_read_) {
      self->tried_old_read_ = true;
      self->read("Read");
      return;
    }
    // Most often simply no portal on this desktop: GTK's own settings stay.
    diag::debug("the desktop's colour scheme is not known: " + error_text(error));
    return;
  }
  g_autoptr(GVariant) value = g_variant_get_child_value(answer, 0);
  static_cast<Appearance*>(self_ptr)->apply(value, "read");
}

void Appearance::on_changed(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                            const gchar* /*iface*/, const gchar* /*signal*/, GVariant* params,
                            gpointer self_ptr) {
  // g_variant_get needs a matching type, so a signal of another shape is ignored first.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_autoptr(GVariant) value = nullptr;
  // The two strings are borrowed from params and not freed; the value is a new reference, released
  // automatically.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    static_cast<Appearance*>(self_ptr)->apply(value, "change");
  }
}

void Appearance::apply(GVariant* value, const char* from) {
  g_autoptr(GVariant) inner = g_variant_ref(value);
  // Peels off as many variant layers as there are. From on_read, a ReadOne answer needs one round
  // and a Read answer two; from on_changed the value is already unpacked and usually needs none.
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    // The steal passes the outer reference to a variable released at the end of each round;
    // overwriting inner directly would leak it.
    g_autoptr(GVariant) outer = static_cast<GVariant*>(g_steal_pointer(&inner));
    inner = g_variant_get_variant(outer);
  }
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    diag::debug(std::string("the desktop's colour scheme (") + from + ") has an unexpected type " +
                g_variant_get_type_string(inner));
    return;
  }
  guint32 scheme = g_variant_get_uint32(inner);
  diag::debug(std::string("the desktop's colour scheme (") + from + "): " + std::to_string(scheme));
  // Values beyond these may come with newer desktops; they say nothing known.
  apply(scheme <= 2 ? static_cast<ColorScheme>(scheme) : ColorScheme::NoPreference);
}

// Suppose GTK starts with FALSE. PreferDark saves FALSE and sets TRUE; a later NoPreference puts
// FALSE back.
void Appearance::apply(ColorScheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  // There are no default settings without a default screen, so there is nothing to change.
  if (settings == nullptr) return;
  gboolean current = FALSE;
  g_object_get(settings, kPreferDark, &current, nullptr);
  gboolean wanted = current;
  switch (scheme) {
    case ColorScheme::PreferDark:
      wanted = TRUE;
      break;
    case ColorScheme::PreferLight:
      wanted = FALSE;
      break;
    case ColorScheme::NoPreference:
      // No preference has been applied so far, so GTK still has its own value.
      if (!gtk_own_) return;
      wanted = *gtk_own_;
      break;
  }
  // Saved once, before the first write. Saving again on a later change would store a value set
  // here instead of GTK's own.
  if (scheme != ColorScheme::NoPreference && !gtk_own_) gtk_own_ = current;
  // Written only when different, to spare listeners a needless property notification.
  if (wanted != current) g_object_set(settings, kPreferDark, wanted, nullptr);
}

}  // namespace platform::gtk
