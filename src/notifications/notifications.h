// The bridge between the program and the desktop's notification center: permission state,
// delivery, and clicks that bring the window forward and name the message.
//
// The desktop's center sits behind NotificationCenter (on Linux the freedesktop notification
// server over D-Bus, platform/gtk/dbus_notification_center.h), so the logic here is the same
// everywhere.
#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "notifications/center.h"
#include "platform/app_handle.h"
#include "util/result.h"

namespace notifications {

inline constexpr const char* kUnavailableText =
    "Native notifications unavailable (need a signed .app bundle)";
inline constexpr const char* kTimedOutText = "Timed out delivering notification";

inline constexpr std::chrono::seconds kStatusWait{2};
inline constexpr std::chrono::seconds kPermissionWait{120};
inline constexpr std::chrono::seconds kDeliveryWait{5};
// While no notification server answers, how long before the center is asked again.
inline constexpr std::chrono::seconds kReprobeInterval{60};

// The center to use; set once before initialize (the platform's entry does). Without one,
// notifications are unavailable.
void set_center(std::shared_ptr<NotificationCenter> center);

// Keeps the first handle; once per process, installs the click handler and finds out whether
// the center can be used. When it cannot, the next status request or delivery after
// kReprobeInterval asks it again, and so on until it answers.
void initialize(platform::App app);

std::string authorization_status();
std::string request_authorization();
// `user_info`: a JSON object whose values become texts on the notification.
Status show_notification(const std::string& title, const std::string& body,
                         const std::optional<nlohmann::json>& user_info);

// What a click does: brings "main" forward (with the desktop's activation token for the click,
// empty when there is none) and tells the page which message it was about.
void did_receive_notification(const UserInfo& user_info, const std::string& activation_token = {});

// Pure pieces, exposed for tests.
UserInfo user_info_from_json(const nlohmann::json& extra);  // texts as they are, others as JSON text
nlohmann::json click_payload(const UserInfo& user_info);    // the seven message keys only
std::string identifier_for(std::chrono::system_clock::time_point now);

// Tests only: waits shortened so that time-outs can be seen without long sleeps.
void set_waits_for_testing(std::chrono::milliseconds status, std::chrono::milliseconds permission,
                           std::chrono::milliseconds delivery);
// Tests only: how long to wait before asking an unusable center again.
void set_reprobe_interval_for_testing(std::chrono::milliseconds interval);
// Tests only: back to the state before initialize (no handle, no center, not available).
void reset_for_testing();

}  // namespace notifications
