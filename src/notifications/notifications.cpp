#include "notifications/notifications.h"

#include <atomic>
#include <mutex>

namespace macos_notifications {

namespace {
std::mutex g_app_mu;
platform::App g_app_handle;
std::atomic<bool> g_available{false};
}  // namespace

void initialize(platform::App app) {
  std::lock_guard lock(g_app_mu);
  if (!g_app_handle) g_app_handle = std::move(app);
}

std::string authorization_status() {
  if (!g_available.load()) return "unavailable";
  return "unknown";
}

std::string request_authorization() {
  if (!g_available.load()) return "unavailable";
  return authorization_status();
}

Status show_notification(const std::string& /*title*/, const std::string& /*body*/,
                         const std::optional<nlohmann::json>& /*user_info*/) {
  if (!g_available.load()) return Error{kUnavailableText};
  return Error{kUnavailableText};
}

}  // namespace macos_notifications
