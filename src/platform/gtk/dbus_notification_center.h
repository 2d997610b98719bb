// The desktop notification server (org.freedesktop.Notifications) on the session bus.
//
// Linux has no per-application notification permission: while a server answers, the center
// reports "authorized" and a permission request is granted at once. Calls may start the server
// (D-Bus activation), as desktops that start theirs on first use expect. A click arrives as the
// server's ActionInvoked(id, "default"), after ActivationToken(id, token) where the server has
// one; the user info of each shown notification is kept by the server's id until the server says
// it closed, and never more than a bounded number of them, so a server that sends no signals
// cannot make it grow.
//
// The summary is plain text in the protocol; the body is markup for servers that list
// "body-markup", so for them it is escaped: mail text is shown as typed and loads nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "notifications/center.h"

namespace platform::gtk {

struct DbusCenterOptions {
  std::string app_name;       // shown by the server as the sender
  std::string desktop_entry;  // the program's desktop entry, without ".desktop"
  std::string bus_address;    // empty: the session bus
  std::size_t max_tracked = 256;
};

class DbusNotificationCenter : public notifications::NotificationCenter {
 public:
  explicit DbusNotificationCenter(DbusCenterOptions options);
  ~DbusNotificationCenter() override;

  Status probe() override;
  void authorization_status(std::function<void(std::string)> done) override;
  void request_authorization(std::function<void(bool, std::optional<std::string>)> done) override;
  void add(const notifications::Notification& n,
           std::function<void(std::optional<std::string>)> done) override;
  void set_click_handler(ClickHandler on_click) override;

  std::size_t tracked_count() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform::gtk
