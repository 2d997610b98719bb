/*
 * Turns a command name and a JSON text into one call on a module, and the outcome into a reply.
 * dispatch finds the name in a table built once, parses the text and hands the table's handler a
 * reader over the arguments. A handler converts all its arguments before it calls the module, so a
 * call refused for its arguments has changed nothing. Failures come back as Error; success is a
 * JSON value, null where there is nothing to tell.
 */
#include "app/dispatch.h"

#include <functional>
#include <optional>
#include <string>

#include "app/commands.h"
#include "commands/native_notification_request.h"
#include "commands/notification_settings.h"
#include "commands/registry.h"
#include "dedi_watcher/config.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "secrets/secrets.h"
#include "util/call_args.h"
#include "util/json_read.h"

namespace app {

namespace {

using nlohmann::json;

// A command reads its arguments in the order it declares them; the first that is missing or does
// not convert ends the call.
using Args = call_args::Reader;

using Handler = std::function<platform::CommandReply(const Args&)>;

platform::CommandReply null_reply() {
  return json(nullptr);
}

// A text, or null for "none".
Result<std::optional<std::string>> as_optional_string(const json& v) {
  // The Result says whether the value converted, the optional inside it whether there was a text:
  // null gives a success holding nullopt, "" a success holding an empty text, and 5 an error.
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return json_read::invalid_type(v, "a string or null");
  return std::optional<std::string>{v.get<std::string>()};
}

const std::map<std::string_view, Handler>& handlers() {
  // Built on the first call and kept until the process ends. The keys are views that do not own
  // their text, so the name of a new entry must live as long as the table.
  static const std::map<std::string_view, Handler> table = {
      {commands::kWatcherConfigure,
       [](const Args& args) -> platform::CommandReply {
         auto config = args.required<dedi_watcher::WatchConfig>(
             "config", [](const json& v) { return dedi_watcher::parse_watch_config(v, std::nullopt); });
         if (!config) return Error{config.error()};
         dedi_watcher::configure(std::move(*config));
         return null_reply();
       }},
      {commands::kWatcherPollNow,
       [](const Args&) -> platform::CommandReply {
         // Only raises a flag; the reply says that a poll was asked for, not that one has taken
         // place.
         dedi_watcher::POLL_NOW.store(true);
         return null_reply();
       }},
      {commands::kWatcherSetUnread,
       [](const Args& args) -> platform::CommandReply {
         // When both arguments are bad, the error returned is the one for `accountId`, because it
         // is read first.
         auto account = args.required<std::string>("accountId", json_read::as_string);
         if (!account) return Error{account.error()};
         auto count = args.required<std::int64_t>("count", json_read::as_i64);
         if (!count) return Error{count.error()};
         commands::watcher_set_unread(*account, *count);
         return null_reply();
       }},
      {commands::kWatcherClearUnread,
       [](const Args& args) -> platform::CommandReply {
         auto account = args.required<std::string>("accountId", json_read::as_string);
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
       [](const Args&) -> platform::CommandReply { return json(notifications::authorization_status()); }},
      {commands::kRequestNotificationAuth,
       [](const Args&) -> platform::CommandReply { return json(notifications::request_authorization()); }},
      {commands::kShowNativeNotification,
       [](const Args& args) -> platform::CommandReply {
         auto payload = args.required<commands::NativeNotificationRequest>(
             "payload", commands::parse_notification_request);
         if (!payload) return Error{payload.error()};
         Status shown = commands::show_native_notification(*payload);
         if (!shown) return Error{shown.error()};
         return null_reply();
       }},
      {commands::kSecretStoreGet,
       [](const Args& args) -> platform::CommandReply {
         auto name = args.required<std::string>("name", json_read::as_string);
         if (!name) return Error{name.error()};
         auto value = secrets::get(*name);
         if (!value) return Error{value.error()};
         // `*value` opens the Result and `**value` the optional in it. Errors were returned above,
         // so null here means a lookup that succeeded without finding a value.
         return *value ? json(**value) : json(nullptr);
       }},
      {commands::kSecretStoreSet,
       [](const Args& args) -> platform::CommandReply {
         auto name = args.required<std::string>("name", json_read::as_string);
         if (!name) return Error{name.error()};
         // A null converts to nullopt and reaches secrets::set as that, distinct from an empty
         // text.
         auto value = args.required<std::optional<std::string>>("value", as_optional_string);
         if (!value) return Error{value.error()};
         Status stored = secrets::set(*name, *value);
         if (!stored) return Error{stored.error()};
         return null_reply();
       }},
      {commands::kSecretStoreStatus,
       [](const Args&) -> platform::CommandReply {
         return json{{"persistent", secrets::persistent()}};
       }},
      {commands::kOpenNotificationSettings,
       [](const Args&) -> platform::CommandReply {
         Status opened = commands::open_notification_settings();
         if (!opened) return Error{opened.error()};
         return null_reply();
       }},
  };
  return table;
}

}  // namespace

platform::CommandReply dispatch(std::string_view name, std::string_view args_json) {
  const auto& table = handlers();
  auto it = table.find(name);
  // The name is checked before the text is parsed: an unknown command with malformed arguments is
  // reported as not found.
  if (it == table.end()) return Error{"Command " + std::string(name) + " not found"};
  // Empty text counts as {}, so commands without arguments need none, and the others fail on their
  // first missing argument instead of on a parse error.
  auto parsed = json_read::parse_noting_duplicates(args_json.empty() ? std::string_view("{}") : args_json);
  if (!parsed) return Error{"invalid args for command `" + std::string(name) + "`: " + parsed.error()};
  // The reader holds a pointer to the duplicates inside `parsed`, which ends with this call; a
  // handler must not keep its Args for later work.
  return it->second(Args(name, parsed->value, &parsed->duplicates));
}

}  // namespace app
