/*
 * Passes the page's unread counts on to the watcher and splits a notification request into the
 * three arguments show_notification takes.
 */
#include "app/commands.h"

#include "dedi_watcher/unread.h"
#include "notifications/notifications.h"

namespace commands {

void watcher_set_unread(const std::string& account_id, std::int64_t count) {
  dedi_watcher::set_unread(account_id, count);
}

Status show_native_notification(const NativeNotificationRequest& request) {
  return notifications::show_notification(request.title, request.body, request.extra);
}

}  // namespace commands
