// The desktop's notification center as the bridge sees it. Every callback may come on a thread
// of the center's own; each completion is called at most once (possibly never).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/result.h"

namespace notifications {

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

  // Whether notifications can be shown now; the reason when not. Called at start-up and, while
  // the answer is no, again later (a notification server may start after the program), from
  // whichever thread then wants notifications.
  virtual Status probe() = 0;

  // The current permission state as a status text ("authorized", "denied", ...).
  virtual void authorization_status(std::function<void(std::string status)> done) = 0;

  // Asks the user for permission; `error` is the center's description of a failure.
  virtual void request_authorization(
      std::function<void(bool granted, std::optional<std::string> error)> done) = 0;

  // Shows the notification at once. `error` is the center's description of a refusal.
  virtual void add(const Notification& notification,
                   std::function<void(std::optional<std::string> error)> done) = 0;

  // Called with the user info of a notification the user clicked and the desktop's activation
  // token for that click, which lets the window come to the front (empty when there is none).
  using ClickHandler = std::function<void(const UserInfo& user_info, const std::string& activation_token)>;
  virtual void set_click_handler(ClickHandler on_click) = 0;
};

}  // namespace notifications
