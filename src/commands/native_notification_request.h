// Payload of "show_native_notification": what the page asks to be shown.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "util/result.h"

namespace commands {

struct NativeNotificationRequest {
  std::string title;
  std::string body;
  // Values of any JSON type, in key order; absent and null mean the same.
  std::optional<nlohmann::json> extra;
};

Result<NativeNotificationRequest> parse_notification_request(const nlohmann::json& value);

}  // namespace commands
