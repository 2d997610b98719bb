/*
 * Plays the panel's side of status items on a given bus: it owns the watcher name, answers
 * registrations and property reads, and records the signals items send. The StatusWatcher
 * constructor starts a thread that connects, exports the object, claims the name and then runs a
 * main loop; D-Bus callbacks run on that loop while a test reads and changes state from its own
 * thread, so mu_ guards the host flag and both lists. The destructor stops the loop and joins the
 * thread before freeing either. BusClient makes blocking calls over a separate connection.
 */
#include "support/status_watcher.h"

#include <future>

namespace test_support {

namespace {

// GDBus checks incoming calls against this description first, so on_call sees just the two methods
// declared here with a single string argument, and on_get just the three properties.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)xml";

// Opens a connection of its own rather than the process-wide shared one, so closing it affects
// nobody else. The message-bus flag makes GDBus say Hello and obtain a unique name. Returns
// nullptr on failure, and otherwise a reference the caller owns.
GDBusConnection* connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

}  // namespace

StatusWatcher::StatusWatcher(const std::string& bus_address, bool host) : host_(host) {
  std::promise<bool> started;
  auto ready = started.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, bus_address, &started] {
    // GDBus delivers object calls and signals to the context that is the thread default when they
    // are registered, so this has to come before the registrations below.
    g_main_context_push_thread_default(context_);
    bus_ = connect(bus_address);
    bool ok = bus_ != nullptr;
    if (ok) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          &StatusWatcher::on_call, &StatusWatcher::on_get, nullptr, {}};
      ok = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                             this, nullptr, nullptr) != 0;
      // The registration holds its own reference to the interface description, so the parsed node
      // can go at once.
      g_dbus_node_info_unref(node);
      // Every signal from the items' interfaces, whoever sends it.
      for (const char* iface : {"org.kde.StatusNotifierItem", "com.canonical.dbusmenu"}) {
        subscriptions_.push_back(g_dbus_connection_signal_subscribe(
            bus_, nullptr, iface, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
               gpointer self_ptr) {
              auto* self = static_cast<StatusWatcher*>(self_ptr);
              std::lock_guard lock(self->mu_);
              self->item_signals_.emplace_back(signal);
            },
            this, nullptr));
      }
      // The name is requested last: an item that reacts to its appearance finds the object
      // exported and the signal subscriptions in place.
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // An export that failed earlier stays a failure even when the bus answers this request.
      ok = ok && reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    started.set_value(ok);
    // The loop runs even after a failed start, so the destructor has the same thing to stop in
    // either case. Calls that arrive between set_value and this line wait in the context.
    g_main_loop_run(loop_);
    if (bus_ != nullptr) {
      for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
      if (object_ != 0) g_dbus_connection_unregister_object(bus_, object_);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    // Runs what the teardown above has queued on this context, without blocking, while it is still
    // this thread's default.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  // get() is reached only when the result is there, so a start that takes over ten seconds gives
  // false instead of blocking here.
  ready_ = ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready && ready.get();
}

StatusWatcher::~StatusWatcher() {
  // The quit is queued as a source for the loop to dispatch. Called directly, it would be lost if
  // the thread had not yet entered g_main_loop_run, and join() would then wait forever.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void StatusWatcher::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                            gpointer self_ptr) {
  auto* self = static_cast<StatusWatcher*>(self_ptr);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from parameters without copying it. With sender ":1.7", the argument
    // "/StatusNotifierItem" registers ":1.7", while "org.example.Item" is registered as it stands.
    g_variant_get(parameters, "(&s)", &service);
    // A path stands for the sender's own connection.
    std::string name = service[0] == '/' ? std::string(sender) : std::string(service);
    {
      // The lock ends before the signal goes out, and the name is already listed by then, so a
      // listener that reads the property in response finds it. A name registered twice is listed
      // twice.
      std::lock_guard lock(self->mu_);
      self->registered_.push_back(name);
    }
    g_dbus_connection_emit_signal(self->bus_, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", name.c_str()), nullptr);
  }
  // Both methods get an empty reply, which also uses up the invocation. Registering a host changes
  // no state here: the constructor and set_host decide that.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusWatcher::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GError**, gpointer self_ptr) {
  auto* self = static_cast<StatusWatcher*>(self_ptr);
  std::lock_guard lock(self->mu_);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(self->host_);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is RegisteredStatusNotifierItems; with no registrations the builder still yields
  // a valid empty array because its type is given up front.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& name : self->registered_) g_variant_builder_add(&b, "s", name.c_str());
  return g_variant_builder_end(&b);
}

std::vector<std::string> StatusWatcher::registered() const {
  std::lock_guard lock(mu_);
  return registered_;
}

std::vector<std::string> StatusWatcher::item_signals() const {
  std::lock_guard lock(mu_);
  return item_signals_;
}

// Changes the flag before announcing it, so a client that reads the property on the signal gets
// the new value. Needs the bus connection, so call it once ready() is true.
void StatusWatcher::set_host(bool present) {
  {
    std::lock_guard lock(mu_);
    host_ = present;
  }
  g_dbus_connection_emit_signal(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                present ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered",
                                nullptr, nullptr);
  // Emitting just queues the message; the flush blocks until it has been written out.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

BusClient::BusClient(const std::string& bus_address) : bus_(connect(bus_address)) {}

BusClient::~BusClient() {
  if (bus_ != nullptr) g_object_unref(bus_);
}

// Blocks for up to five seconds. A floating `parameters` is consumed by the call, a reply belongs
// to the caller, and `error_text` is left untouched on success.
GVariant* BusClient::call(const std::string& name, const std::string& path, const std::string& interface,
                          const std::string& method, GVariant* parameters, std::string* error_text) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, name.c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr && error_text != nullptr) *error_text = error != nullptr ? error->message : "unknown";
  g_clear_error(&error);
  return reply;
}

GVariant* BusClient::property(const std::string& name, const std::string& path, const std::string& interface,
                              const std::string& property) {
  GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface.c_str(), property.c_str()));
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  // The Get reply wraps the value in a variant: from (<true>,) this takes the boolean true, with a
  // reference of its own that outlives the reply and that the caller must release.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

}  // namespace test_support
