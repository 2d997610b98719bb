/*
 * Sends command names and raw JSON argument text through app::dispatch and checks the reply value
 * or the exact error text. A table covers name lookup and argument errors, while later tests look
 * at the watcher's tables and poll flag around a call to see what it changed. One test walks
 * commands::kCommands, so a command declared there is exercised without a new row. The watcher's
 * state lives outside the test objects, so a test sets the values it relies on before comparing.
 */
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/notification_settings.h"
#include "commands/registry.h"
#include "dedi_watcher/state.h"
#include "platform/fake/fake_services.h"
#include "secrets/secrets.h"
#include "support/watcher_state.h"

namespace {

using nlohmann::json;

class DispatchTest : public test_support::WatcherStateTest {};

// The arguments are kept as text because some rows could not survive as a parsed value: one gives
// a key twice and one passes an empty string.
struct Case {
  const char* name;
  const char* command;
  const char* args;
  const char* error;  // nullptr: succeeds
};

TEST_F(DispatchTest, RepliesAndErrorTextsFollowTheBridgeRules) {
  // Error rows pin the whole text, including which key is named. With `{"count":2.5}` both keys
  // are wrong, yet the error names accountId, because keys are read in declared order.
  // 18446744073709551615 fits an unsigned 64-bit integer but not a signed one, so it is reported
  // as an invalid value and not as an invalid type.
  const Case cases[] = {
      {"unknown name", "watcher_start", "{}", "Command watcher_start not found"},
      {"name differing in case", "Watcher_Poll_Now", "{}", "Command Watcher_Poll_Now not found"},
      {"set unread", "watcher_set_unread", R"({"accountId":"a","count":3})", nullptr},
      {"missing key named before a later bad key", "watcher_set_unread", R"({"count":2.5})",
       "invalid args `accountId` for command `watcher_set_unread`: command watcher_set_unread missing "
       "required "
       "key accountId"},
      {"both keys missing names the first", "watcher_set_unread", "{}",
       "invalid args `accountId` for command `watcher_set_unread`: command watcher_set_unread missing "
       "required "
       "key accountId"},
      {"fractional count", "watcher_set_unread", R"({"accountId":"a","count":2.5})",
       "invalid args `count` for command `watcher_set_unread`: invalid type: floating point `2.5`, expected "
       "i64"},
      {"count as text", "watcher_set_unread", R"({"accountId":"a","count":"3"})",
       "invalid args `count` for command `watcher_set_unread`: invalid type: string \"3\", expected i64"},
      {"count beyond 64 bits", "watcher_set_unread", R"({"accountId":"a","count":18446744073709551615})",
       "invalid args `count` for command `watcher_set_unread`: invalid value: integer "
       "`18446744073709551615`, "
       "expected i64"},
      {"account id as number", "watcher_clear_unread", R"({"accountId":7})",
       "invalid args `accountId` for command `watcher_clear_unread`: invalid type: integer `7`, expected a "
       "string"},
      {"extra as a list", "show_native_notification", R"({"payload":{"title":"t","body":"b","extra":[1]}})",
       "invalid args `payload` for command `show_native_notification`: invalid type: sequence, expected a "
       "map"},
      {"title as number", "show_native_notification", R"({"payload":{"title":1,"body":"b"}})",
       "invalid args `payload` for command `show_native_notification`: invalid type: integer `1`, expected a "
       "string"},
      {"missing body", "show_native_notification", R"({"payload":{"title":"t"}})",
       "invalid args `payload` for command `show_native_notification`: missing field `body`"},
      {"notification while unavailable", "show_native_notification",
       R"({"payload":{"title":"t","body":"b","extra":null}})",
       "Native notifications unavailable (need a signed .app bundle)"},
      {"config not an object", "watcher_configure", R"({"config":[]})",
       "invalid args `config` for command `watcher_configure`: invalid type: sequence, expected struct "
       "WatchConfig"},
      {"config key given twice", "watcher_configure",
       R"({"config":{"baseUrl":"http://x","baseUrl":"http://y","enabled":true,"intervalSecs":60,"accounts":[]}})",
       "invalid args `config` for command `watcher_configure`: duplicate field `baseUrl`"},
      {"poll now takes no arguments", "watcher_poll_now", "", nullptr},
  };
  for (const auto& c : cases) {
    // The rows share the same assertions, so a failure can be traced to its row only through this
    // name.
    SCOPED_TRACE(c.name);
    auto reply = app::dispatch(c.command, c.args);
    if (c.error == nullptr) {
      ASSERT_TRUE(reply.ok()) << reply.error();
      // Success for a command without a result is JSON null, not an empty reply.
      EXPECT_EQ(reply.value(), json(nullptr));
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), c.error);
    }
  }
}

// A call refused while its arguments are read must have no partial effect. Both tables are filled
// first so that a wrongly cleared or overwritten entry would show.
TEST_F(DispatchTest, RejectedCallsLeaveTheWatcherStateUnchanged) {
  ASSERT_TRUE(app::dispatch("watcher_set_unread", R"({"accountId":"a","count":3})").ok());
  ASSERT_TRUE(app::dispatch("watcher_configure",
                            R"({"config":{"baseUrl":"http://127.0.0.1:1","enabled":true,"intervalSecs":60,
                                "accounts":[{"accountId":"a","email":"a@x","token":"t"}]}})")
                  .ok());
  // The lambda returns by value, so this is a copy taken under the table's access function and
  // later calls cannot alter it.
  auto counts_before = dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t; });
  auto config_before = dedi_watcher::CONFIG.with([](auto& c) { return c; });

  EXPECT_FALSE(app::dispatch("watcher_set_unread", R"({"accountId":"a","count":2.5})").ok());
  EXPECT_FALSE(app::dispatch("watcher_set_unread", R"({"accountId":"a","count":"9"})").ok());
  // intervalSecs is missing here, while the base URL differs from the stored one, so storing
  // fields before the check finished would be noticed.
  EXPECT_FALSE(
      app::dispatch("watcher_configure", R"({"config":{"baseUrl":"x","enabled":true,"accounts":[]}})").ok());

  EXPECT_EQ(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t; }), counts_before);
  EXPECT_EQ(dedi_watcher::CONFIG.with([](auto& c) { return c; }), config_before);
  // Without this, the comparison above would also hold if the first call had stored nothing.
  EXPECT_EQ(counts_before.at("a"), 3);
}

// Here a missing notification center is an ordinary answer, unlike show_native_notification, which
// fails with an error text in the table above.
TEST_F(DispatchTest, StatusCommandsAnswerUnavailableWithoutANotificationCenter) {
  EXPECT_EQ(app::dispatch("notification_auth_status", "{}").value(), json("unavailable"));
  EXPECT_EQ(app::dispatch("request_notification_auth", "{}").value(), json("unavailable"));
}

TEST_F(DispatchTest, EveryDeclaredCommandIsHandledAndReadsItsFirstKeyFirst) {
  // The token store's status would otherwise look for a Secret Service on this desktop.
  secrets::reset_for_testing(secrets::Backend::Memory);
  // Opening the notification settings reaches a stand-in instead of this desktop's settings.
  commands::set_notification_settings(std::make_shared<platform::fake::FakeNotificationSettings>());
  for (const auto& spec : commands::kCommands) {
    SCOPED_TRACE(std::string(spec.name));
    auto reply = app::dispatch(spec.name, "{}");
    // An empty first key marks a command without required arguments, which must succeed on `{}`.
    // Otherwise the error must name keys[0], as watcher_set_unread names accountId and not count.
    if (spec.keys[0].empty()) {
      EXPECT_TRUE(reply.ok()) << reply.error();
    } else {
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), "invalid args `" + std::string(spec.keys[0]) + "` for command `" +
                                   std::string(spec.name) + "`: command " + std::string(spec.name) +
                                   " missing required key " + std::string(spec.keys[0]));
    }
  }
  commands::set_notification_settings(nullptr);
  secrets::reset_for_testing();
}

TEST_F(DispatchTest, PollNowSetsTheFlag) {
  // The flag may still be set by an earlier dispatch, so it is cleared to make this call the one
  // that raises it.
  dedi_watcher::POLL_NOW.store(false);
  ASSERT_TRUE(app::dispatch("watcher_poll_now", "{}").ok());
  EXPECT_TRUE(dedi_watcher::POLL_NOW.load());
}

}  // namespace
