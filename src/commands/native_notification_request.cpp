#include "commands/native_notification_request.h"

#include "util/json_read.h"

namespace commands {

Result<NativeNotificationRequest> parse_notification_request(const nlohmann::json& value) {
  if (!value.is_object()) return json_read::invalid_type(value, "struct NativeNotificationRequest");
  NativeNotificationRequest req;
  auto title = value.find("title");
  if (title == value.end()) return json_read::missing_field("title");
  auto t = json_read::as_string(*title);
  if (!t) return Error{t.error()};
  req.title = std::move(*t);
  auto body = value.find("body");
  if (body == value.end()) return json_read::missing_field("body");
  auto b = json_read::as_string(*body);
  if (!b) return Error{b.error()};
  req.body = std::move(*b);
  auto extra = value.find("extra");
  if (extra != value.end() && !extra->is_null()) {
    if (!extra->is_object()) return json_read::invalid_type(*extra, "a map");
    req.extra = *extra;
  }
  return req;
}

}  // namespace commands
