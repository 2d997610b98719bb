// The bridge between page and native side, declared once: the program's commands with their
// argument keys in reading order, and the events the native side sends. The first eight are the
// bridge's own; the next three reach the protected token store (secrets/secrets.h): its values,
// and whether they outlive this run; the last opens the desktop's notification settings.
#pragma once

#include <array>
#include <string_view>

namespace commands {

struct CommandSpec {
  std::string_view name;
  std::array<std::string_view, 2> keys;  // in reading order; unused slots are empty
};

inline constexpr std::string_view kWatcherConfigure = "watcher_configure";
inline constexpr std::string_view kWatcherPollNow = "watcher_poll_now";
inline constexpr std::string_view kWatcherSetUnread = "watcher_set_unread";
inline constexpr std::string_view kWatcherClearUnread = "watcher_clear_unread";
inline constexpr std::string_view kWatcherClearAllUnread = "watcher_clear_all_unread";
inline constexpr std::string_view kNotificationAuthStatus = "notification_auth_status";
inline constexpr std::string_view kRequestNotificationAuth = "request_notification_auth";
inline constexpr std::string_view kShowNativeNotification = "show_native_notification";
inline constexpr std::string_view kSecretStoreGet = "secret_store_get";
inline constexpr std::string_view kSecretStoreSet = "secret_store_set";
inline constexpr std::string_view kSecretStoreStatus = "secret_store_status";
inline constexpr std::string_view kOpenNotificationSettings = "open_notification_settings";

inline constexpr std::array<CommandSpec, 12> kCommands{{
    {kWatcherConfigure, {"config", ""}},
    {kWatcherPollNow, {"", ""}},
    {kWatcherSetUnread, {"accountId", "count"}},
    {kWatcherClearUnread, {"accountId", ""}},
    {kWatcherClearAllUnread, {"", ""}},
    {kNotificationAuthStatus, {"", ""}},
    {kRequestNotificationAuth, {"", ""}},
    {kShowNativeNotification, {"payload", ""}},
    {kSecretStoreGet, {"name", ""}},
    {kSecretStoreSet, {"name", "value"}},
    {kSecretStoreStatus, {"", ""}},
    {kOpenNotificationSettings, {"", ""}},
}};

namespace events {
inline constexpr std::string_view kFolders = "velmora://folders";
inline constexpr std::string_view kMessages = "velmora://messages";
inline constexpr std::string_view kNewDedi = "velmora://new-dedi";
inline constexpr std::string_view kMessagePrefetched = "velmora://message-prefetched";
inline constexpr std::string_view kSessionLost = "velmora://session-lost";
inline constexpr std::string_view kNotificationClick = "velmora://notification-click";
inline constexpr std::string_view kMenuAbout = "velmora://menu-about";

inline constexpr std::array<std::string_view, 7> kAll{
    kFolders, kMessages, kNewDedi, kMessagePrefetched, kSessionLost, kNotificationClick, kMenuAbout,
};
}  // namespace events

}  // namespace commands
