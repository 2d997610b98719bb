// A panel's side of status items for tests, on a private session bus: the
// org.kde.StatusNotifierWatcher that items register with (saying whether a host shows them), and
// calls into a registered item as a panel makes them.
#pragma once

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class StatusWatcher {
 public:
  // `host`: what IsStatusNotifierHostRegistered answers.
  StatusWatcher(const std::string& bus_address, bool host);
  ~StatusWatcher();
  bool ready() const { return ready_; }

  std::vector<std::string> registered() const;
  // Signals seen from registered items, by member name, in order.
  std::vector<std::string> item_signals() const;
  // A host comes (StatusNotifierHostRegistered) or goes.
  void set_host(bool present);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                          GError**, gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_ = 0;
  std::vector<guint> subscriptions_;
  std::thread thread_;
  bool ready_ = false;
  mutable std::mutex mu_;
  bool host_ = false;
  std::vector<std::string> registered_;
  std::vector<std::string> item_signals_;
};

// A connection of the test's own to the bus, for calling an item as a panel does.
class BusClient {
 public:
  explicit BusClient(const std::string& bus_address);
  ~BusClient();
  // The reply, or nullptr (with the error's text in `error`).
  GVariant* call(const std::string& name, const std::string& path, const std::string& interface,
                 const std::string& method, GVariant* parameters, std::string* error = nullptr);
  GVariant* property(const std::string& name, const std::string& path, const std::string& interface,
                     const std::string& property);

 private:
  GDBusConnection* bus_ = nullptr;
};

}  // namespace test_support
