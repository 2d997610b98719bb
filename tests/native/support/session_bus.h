// A private D-Bus session bus for one test, and a small desktop notification server on it that
// records what it is asked to show and clicks on request.
#pragma once

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The bus starts only the services a test adds (none of the machine's own), on first use.
class SessionBus {
 public:
  SessionBus();  // starts dbus-daemon; address() is empty when that failed
  ~SessionBus();
  const std::string& address() const { return address_; }

  // Makes `name` activatable: the bus runs `argv` when a call for the name finds no owner.
  bool add_service(const std::string& name, const std::vector<std::string>& argv);
  bool has_owner(const std::string& name) const;

 private:
  // A call to the bus itself on a connection of its own; the reply, or nullptr.
  GVariant* call_bus(const char* method, GVariant* parameters, const GVariantType* reply_type) const;

  std::string dir_;  // the bus's configuration and service directory
  GSubprocess* daemon_ = nullptr;
  std::string address_;
};

struct ShownNotification {
  std::uint32_t id;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // string hints only
};

class NotificationServer {
 public:
  // `capabilities`: what GetCapabilities answers.
  explicit NotificationServer(const std::string& bus_address,
                              std::vector<std::string> capabilities = {"actions", "body"});
  ~NotificationServer();
  bool ready() const { return ready_; }
  bool connected() const;  // false once the bus has gone away

  std::vector<ShownNotification> shown() const;
  // The token a server sends just before the click that it belongs to.
  void send_activation_token(std::uint32_t id, const std::string& token);
  void invoke_default_action(std::uint32_t id);
  void close(std::uint32_t id);

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  void emit(const char* signal, GVariant* parameters);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  bool ready_ = false;
  const std::vector<std::string> capabilities_;
  mutable std::mutex mu_;
  std::vector<ShownNotification> shown_;
  std::uint32_t next_id_ = 1;
};

}  // namespace test_support
