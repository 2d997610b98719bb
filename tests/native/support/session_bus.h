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

class SessionBus {
 public:
  SessionBus();  // starts dbus-daemon; address() is empty when that failed
  ~SessionBus();
  const std::string& address() const { return address_; }

 private:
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
  explicit NotificationServer(const std::string& bus_address);
  ~NotificationServer();
  bool ready() const { return ready_; }

  std::vector<ShownNotification> shown() const;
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
  mutable std::mutex mu_;
  std::vector<ShownNotification> shown_;
  std::uint32_t next_id_ = 1;
};

}  // namespace test_support
