// Command functions that do more than forward their arguments to one module; they sit with the
// dispatch, above the modules they join, so those modules can name the commands without a loop.
#pragma once

#include <cstdint>
#include <string>

#include "commands/native_notification_request.h"
#include "util/result.h"

namespace commands {

void watcher_set_unread(const std::string& account_id, std::int64_t count);
Status show_native_notification(const NativeNotificationRequest& request);

}  // namespace commands
