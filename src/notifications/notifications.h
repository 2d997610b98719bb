// The bridge between the program and the desktop's notification center: permission state,
// delivery, and clicks that bring the window forward and name the message.
//
// The namespace keeps the name the bridge had on its first platform; the desktop's center sits
// behind NotificationCenter, so the logic here is the same everywhere.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/app_handle.h"
#include "util/result.h"

namespace macos_notifications {

inline constexpr const char* kUnavailableText =
    "Native notifications unavailable (need a signed .app bundle)";

void initialize(platform::App app);
std::string authorization_status();
std::string request_authorization();
// `user_info`: a JSON object whose values become texts on the notification.
Status show_notification(const std::string& title, const std::string& body,
                         const std::optional<nlohmann::json>& user_info);

}  // namespace macos_notifications
