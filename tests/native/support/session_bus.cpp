/*
 * Gives tests a private D-Bus session bus and a notification server to put on it. The bus is a
 * dbus-daemon child process run from a temporary directory that holds its configuration and
 * service files. The notification server has a thread with its own GLib main context, where method
 * calls arrive and are recorded under mu_. The test's thread reads that record and sends the
 * signals a desktop would send. The bus has to be up before a server is constructed with its
 * address.
 */
#include "support/session_bus.h"

#include <glib/gstdio.h>

#include <future>

namespace test_support {

namespace {

// The server's interface, shared with the whole-program tests' server.
std::string introspection() {
  gchar* text = nullptr;
  // On a read failure text stays null and the result is an empty string, which does not parse as
  // XML, so the server then reports that it did not start.
  g_file_get_contents(VELMORA_TEST_FIXTURES "/dbus/org.freedesktop.Notifications.xml", &text, nullptr,
                      nullptr);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

}  // namespace

SessionBus::SessionBus() {
  gchar* dir = g_dir_make_tmp("velmora-bus-XXXXXX", nullptr);
  // Without a directory dir_ stays empty, which add_service() and the destructor check before
  // touching files.
  if (dir == nullptr) return;
  dir_ = dir;
  g_free(dir);
  const std::string services = dir_ + "/services";
  g_mkdir(services.c_str(), 0700);
  // The path goes into XML, where a character such as & has to be written as an entity.
  gchar* escaped = g_markup_escape_text(services.c_str(), -1);
  // The one service directory named here is the new, empty one, so services the bus can start come
  // from add_service() and not from the desktop of the machine. The policy lets each client own
  // names, send to others and listen in.
  const std::string config =
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n"
      "  <type>session</type>\n"
      "  <listen>unix:tmpdir=/tmp</listen>\n"
      "  <auth>EXTERNAL</auth>\n"
      "  <servicedir>" +
      std::string(escaped) +
      "</servicedir>\n"
      "  <policy context=\"default\">\n"
      "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "    <allow eavesdrop=\"true\"/>\n"
      "    <allow own=\"*\"/>\n"
      "  </policy>\n"
      "</busconfig>\n";
  g_free(escaped);
  const std::string config_path = dir_ + "/bus.conf";
  if (!g_file_set_contents(config_path.c_str(), config.c_str(), -1, nullptr)) return;

  GError* error = nullptr;
  const std::string config_arg = "--config-file=" + config_path;
  // --nofork keeps the daemon as the direct child, so the destructor can kill and reap it through
  // daemon_. --print-address=1 writes the address to standard output, which is piped for the read
  // below.
  daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", config_arg.c_str(),
                             "--nofork", "--print-address=1", nullptr);
  if (daemon_ == nullptr) {
    g_clear_error(&error);
    return;
  }
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
  // Blocks until the daemon prints its address, which it does once it listens, so this is also the
  // wait for the bus to be ready. If the daemon exits first, the read ends with null and address_
  // is not set.
  gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
  if (line != nullptr) address_ = line;
  g_free(line);
  g_object_unref(out);
}

SessionBus::~SessionBus() {
  if (daemon_ != nullptr) {
    g_subprocess_force_exit(daemon_);
    // Reaps the child before its files are removed, so no process is left behind.
    g_subprocess_wait(daemon_, nullptr, nullptr);
    g_object_unref(daemon_);
  }
  if (!dir_.empty()) {
    // rmdir only removes empty directories, so the service files go first, then their directory,
    // the configuration and at last the top directory.
    GDir* services = g_dir_open((dir_ + "/services").c_str(), 0, nullptr);
    if (services != nullptr) {
      while (const gchar* name = g_dir_read_name(services)) g_remove((dir_ + "/services/" + name).c_str());
      g_dir_close(services);
    }
    g_rmdir((dir_ + "/services").c_str());
    g_remove((dir_ + "/bus.conf").c_str());
    g_rmdir(dir_.c_str());
  }
}

// Makes a service startable by name: writes its activation file and has the running bus load it.
// False means a missing directory, a failed write or a failed reload; after a failed reload the
// file stays until the destructor removes it.
bool SessionBus::add_service(const std::string& name, const std::vector<std::string>& argv) {
  if (dir_.empty()) return false;
  std::string exec;
  for (const auto& arg : argv) {
    gchar* quoted = g_shell_quote(arg.c_str());
    // The bus splits Exec by shell-like quoting, so quoting each argument keeps its spaces:
    // {"srv", "a b"} becomes 'srv' 'a b'.
    exec += (exec.empty() ? "" : " ") + std::string(quoted);
    g_free(quoted);
  }
  const std::string file = dir_ + "/services/" + name + ".service";
  const std::string text = "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n";
  if (!g_file_set_contents(file.c_str(), text.c_str(), -1, nullptr)) return false;
  // The bus reads its service directory again before it answers.
  GVariant* reply = call_bus("ReloadConfig", nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

// Calls a method of the bus itself over a connection opened for this one call, so nothing stays
// connected in between. The caller owns the returned reply; null covers a failed connection, an
// error reply, the 5 s timeout and a reply of another type.
GVariant* SessionBus::call_bus(const char* method, GVariant* parameters,
                               const GVariantType* reply_type) const {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus == nullptr) {
    // The call below would have consumed the floating parameters. Without a connection they must
    // be released here: sinking takes the reference and unref frees it.
    if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, reply_type,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

bool SessionBus::has_owner(const std::string& name) const {
  // Asking for the owner does not start an activatable service, so a test can use this to see
  // whether one is running. An unreachable bus also gives false.
  GVariant* reply = call_bus("NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Starts the server thread and waits for its report, so the object and the name are normally in
// place when the constructor returns. The outcome is kept in ready_.
NotificationServer::NotificationServer(const std::string& bus_address, std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {
  std::promise<bool> started;
  auto ready = started.get_future();
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, bus_address, &started] {
    // GDBus delivers calls in the context that is the thread's default at registration, so this
    // has to come before the object is registered. Otherwise on_call() would wait for the global
    // context, which this thread does not run.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool ok = bus_ != nullptr;
    if (ok) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection().c_str(), nullptr);
      if (node == nullptr) {
        started.set_value(false);
        return;
      }
      static const GDBusInterfaceVTable vtable = {&NotificationServer::on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested: once the name is owned, a client
      // may call at once and must find the object there.
      ok = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications", node->interfaces[0],
                                             &vtable, this, nullptr, nullptr) != 0;
      // The registration keeps its own reference to the interface description, so the parsed node
      // can go.
      g_dbus_node_info_unref(node);
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      ok = ok && reply != nullptr;
      if (reply != nullptr) g_variant_unref(reply);
    }
    g_clear_error(&error);
    // Reported before the loop starts; calls that arrive in between queue in the context and are
    // handled once it runs.
    started.set_value(ok);
    // Also entered when ok is false, so the thread then stays until the destructor quits the loop.
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  ready_ = ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready && ready.get();
}

NotificationServer::~NotificationServer() {
  // The quit is queued in the context, which the server thread has owned since its push. Even if
  // the loop has not started yet, the callback waits and ends it, whereas a direct
  // g_main_loop_quit() before g_main_loop_run() would be lost and the join would hang.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // After the join no other code of this class uses the connection, loop or context, so they can
  // be released here.
  thread_.join();
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

// Runs on the server thread, with the object passed at registration as self_ptr. Each branch
// answers the invocation once; a call left unanswered would keep its client waiting until its
// timeout.
void NotificationServer::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                 gpointer self_ptr) {
  auto* self = static_cast<NotificationServer*>(self_ptr);
  std::string name = method;
  if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "test-server", "velmora", "1", "1.2"));
  } else if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    for (const auto& capability : self->capabilities_) g_variant_builder_add(&caps, "s", capability.c_str());
    // Building the tuple consumes the builder, so it needs no clearing.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "Notify") {
    ShownNotification n;
    const gchar *app, *icon, *summary, *body;
    guint32 replaces;
    GVariantIter* actions;
    GVariantIter* hints;
    gint32 timeout;
    // The & in the format borrows the strings from parameters, so they are not freed but must be
    // copied into n to outlive the call. The two iterators are owned here and freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    n.app_name = app;
    n.summary = summary;
    n.body = body;
    const gchar* action;
    while (g_variant_iter_loop(actions, "&s", &action)) n.actions.emplace_back(action);
    const gchar* key;
    GVariant* value;
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
      // Only string hints are kept; a byte hint such as urgency is skipped. The loop releases each
      // value itself on the next round, so the body must not unref it.
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
        n.hints[key] = g_variant_get_string(value, nullptr);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    {
      std::lock_guard lock(self->mu_);
      // The id is assigned and the entry stored in one locked step before the reply, so a client
      // that knows its id can already be found in shown().
      n.id = self->next_id_++;
      self->shown_.push_back(n);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    // Sends just an empty reply and no signal; a test that wants NotificationClosed calls close().
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown");
  }
}

std::vector<ShownNotification> NotificationServer::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void NotificationServer::emit(const char* signal, GVariant* parameters) {
  // A null destination broadcasts to every client with a matching subscription. The connection may
  // be used from the test's thread while the server thread runs its loop, but it must exist:
  // emitting needs a server that connected.
  g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", signal, parameters, nullptr);
  // Signals are queued for sending; the flush makes sure this one has been written out before the
  // test goes on.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

bool NotificationServer::connected() const {
  return bus_ != nullptr && !g_dbus_connection_is_closed(bus_);
}

void NotificationServer::send_activation_token(std::uint32_t id, const std::string& token) {
  // The notification specification places this signal before ActionInvoked, so a test calls this
  // before invoke_default_action() with the same id.
  emit("ActivationToken", g_variant_new("(us)", id, token.c_str()));
}

void NotificationServer::invoke_default_action(std::uint32_t id) {
  // "default" is the action key the specification reserves for activating the notification itself
  // instead of one of its buttons.
  emit("ActionInvoked", g_variant_new("(us)", id, "default"));
}

void NotificationServer::close(std::uint32_t id) {
  emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

}  // namespace test_support
