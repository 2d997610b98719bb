#include "app/dispatch.h"

#include <functional>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/native_notification_request.h"
#include "commands/registry.h"
#include "dedi_watcher/config.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "secrets/secrets.h"
#include "util/json_read.h"

namespace app {

namespace {

using nlohmann::json;

// Reads the arguments of one call in the order the command declares them; the first argument
// that is missing or does not convert ends the call.
class Args {
 public:
  Args(std::string_view command, const json_read::Parsed& parsed) : command_(command), parsed_(parsed) {}

  template <class T, class Convert>
  Result<T> read(std::string_view key, Convert convert) const {
    const json& object = parsed_.value;
    auto it = object.is_object() ? object.find(key) : object.end();
    if (it == object.end()) {
      return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    }
    auto dup = parsed_.duplicates.find(key);
    std::optional<std::string_view> duplicate;
    if (dup != parsed_.duplicates.end()) duplicate = dup->second;
    Result<T> value = convert(*it, duplicate);
    if (!value) return fail(key, value.error());
    return value;
  }

 private:
  Error fail(std::string_view key, const std::string& why) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                 "`: " + why};
  }
  std::string_view command_;
  const json_read::Parsed& parsed_;
};

// Converters from an argument's JSON to its declared type. A key given twice inside a plain
// value is reported like any other shape error.
template <class F>
auto plain(F f) {
  return [f](const json& v, std::optional<std::string_view> duplicate) -> decltype(f(v)) {
    if (duplicate) return json_read::duplicate_field(*duplicate);
    return f(v);
  };
}

using Handler = std::function<platform::CommandReply(const Args&)>;

platform::CommandReply null_reply() {
  return json(nullptr);
}

// A text, or null for "none".
Result<std::optional<std::string>> as_optional_string(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return json_read::invalid_type(v, "a string or null");
  return std::optional<std::string>{v.get<std::string>()};
}

const std::map<std::string_view, Handler>& handlers() {
  static const std::map<std::string_view, Handler> table = {
      {commands::kWatcherConfigure,
       [](const Args& args) -> platform::CommandReply {
         auto config = args.read<dedi_watcher::WatchConfig>(
             "config", [](const json& v, std::optional<std::string_view> dup) {
               return dedi_watcher::parse_watch_config(v, dup);
             });
         if (!config) return Error{config.error()};
         dedi_watcher::configure(std::move(*config));
         return null_reply();
       }},
      {commands::kWatcherPollNow,
       [](const Args&) -> platform::CommandReply {
         dedi_watcher::POLL_NOW.store(true);
         return null_reply();
       }},
      {commands::kWatcherSetUnread,
       [](const Args& args) -> platform::CommandReply {
         auto account = args.read<std::string>("accountId", plain(json_read::as_string));
         if (!account) return Error{account.error()};
         auto count = args.read<std::int64_t>("count", plain(json_read::as_i64));
         if (!count) return Error{count.error()};
         commands::watcher_set_unread(*account, *count);
         return null_reply();
       }},
      {commands::kWatcherClearUnread,
       [](const Args& args) -> platform::CommandReply {
         auto account = args.read<std::string>("accountId", plain(json_read::as_string));
         if (!account) return Error{account.error()};
         dedi_watcher::clear_unread(*account);
         return null_reply();
       }},
      {commands::kWatcherClearAllUnread,
       [](const Args&) -> platform::CommandReply {
         dedi_watcher::clear_all_unread();
         return null_reply();
       }},
      {commands::kNotificationAuthStatus,
       [](const Args&) -> platform::CommandReply {
         return json(macos_notifications::authorization_status());
       }},
      {commands::kRequestNotificationAuth,
       [](const Args&) -> platform::CommandReply {
         return json(macos_notifications::request_authorization());
       }},
      {commands::kShowNativeNotification,
       [](const Args& args) -> platform::CommandReply {
         auto payload = args.read<commands::NativeNotificationRequest>(
             "payload", plain(commands::parse_notification_request));
         if (!payload) return Error{payload.error()};
         Status shown = commands::show_native_notification(*payload);
         if (!shown) return Error{shown.error()};
         return null_reply();
       }},
      {commands::kSecretStoreGet,
       [](const Args& args) -> platform::CommandReply {
         auto name = args.read<std::string>("name", plain(json_read::as_string));
         if (!name) return Error{name.error()};
         auto value = secrets::get(*name);
         if (!value) return Error{value.error()};
         return *value ? json(**value) : json(nullptr);
       }},
      {commands::kSecretStoreSet,
       [](const Args& args) -> platform::CommandReply {
         auto name = args.read<std::string>("name", plain(json_read::as_string));
         if (!name) return Error{name.error()};
         auto value = args.read<std::optional<std::string>>("value", plain(as_optional_string));
         if (!value) return Error{value.error()};
         Status stored = secrets::set(*name, *value);
         if (!stored) return Error{stored.error()};
         return null_reply();
       }},
      {commands::kSecretStoreStatus,
       [](const Args&) -> platform::CommandReply {
         return json{{"persistent", secrets::persistent()}};
       }},
  };
  return table;
}

}  // namespace

platform::CommandReply dispatch(std::string_view name, std::string_view args_json) {
  const auto& table = handlers();
  auto it = table.find(name);
  if (it == table.end()) return Error{"Command " + std::string(name) + " not found"};
  auto parsed = json_read::parse_noting_duplicates(args_json.empty() ? std::string_view("{}") : args_json);
  if (!parsed) return Error{"invalid args for command `" + std::string(name) + "`: " + parsed.error()};
  return it->second(Args(name, *parsed));
}

}  // namespace app
