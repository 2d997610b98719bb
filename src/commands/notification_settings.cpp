#include "commands/notification_settings.h"

#include <mutex>

namespace commands {

namespace {

std::mutex g_mu;
std::shared_ptr<platform::NotificationSettings> g_settings;  // guarded by g_mu

}  // namespace

void set_notification_settings(std::shared_ptr<platform::NotificationSettings> settings) {
  std::lock_guard lock(g_mu);
  g_settings = std::move(settings);
}

Status open_notification_settings() {
  std::shared_ptr<platform::NotificationSettings> settings;
  {
    std::lock_guard lock(g_mu);
    settings = g_settings;
  }
  if (settings == nullptr) return Error{"no notification settings application was found on this platform"};
  return settings->open();
}

}  // namespace commands
