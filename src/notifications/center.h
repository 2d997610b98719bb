// The desktop's notification center as the bridge sees it. Every callback may come on a thread
// of the center's own; each completion is called at most once (possibly never).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/result.h"

namespace macos_notifications {

// Texts attached to a notification and handed back when it is clicked.
using UserInfo = std::map<std::string, std::string>;

struct Notification {
  std::string identifier;  // "velmora-{ms}"
  std::string title;
  std::string body;
  UserInfo user_info;  // empty: none attached
};

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;

  // Whether notifications can be shown in this session at all; the reason when not. Called once.
  virtual Status probe() = 0;

  // The current permission state as a status text ("authorized", "denied", ...).
  virtual void authorization_status(std::function<void(std::string status)> done) = 0;

  // Asks the user for permission; `error` is the center's description of a failure.
  virtual void request_authorization(
      std::function<void(bool granted, std::optional<std::string> error)> done) = 0;

  // Shows the notification at once. `error` is the center's description of a refusal.
  virtual void add(const Notification& notification,
                   std::function<void(std::optional<std::string> error)> done) = 0;

  // Called with the user info of a notification the user clicked.
  virtual void set_click_handler(std::function<void(const UserInfo& user_info)> on_click) = 0;
};

}  // namespace macos_notifications
