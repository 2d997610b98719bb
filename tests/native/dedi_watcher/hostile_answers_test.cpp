// Answers a broken or hostile mail service could give: the poll cycle survives each of them, the
// process with it, and nothing of the broken answer reaches the page.
#include <gtest/gtest.h>

#include <mutex>

#include "commands/registry.h"
#include "dedi_watcher/poll.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/watcher.h"
#include "http/raw_server.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_notification_center.h"
#include "support/http_server.h"
#include "support/watcher_state.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::RawAnswer;
namespace events = commands::events;

constexpr const char* kFolders = "/api/dedi/folders";
constexpr const char* kInbox = "/api/dedi/messages?folder=INBOX&page=1";

json folder_tree(int unread) {
  return json::array(
      {{{"role", "inbox"}, {"name", "INBOX"}, {"unreadCount", unread}, {"children", json::array()}}});
}

json inbox(std::uint64_t low, std::uint64_t high) {
  json messages = json::array();
  for (std::uint64_t uid = high; uid >= low && uid > 0; --uid) {
    messages.push_back({{"uid", uid},
                        {"from", {{"name", "Sender"}, {"address", "s@x.test"}}},
                        {"subject", "Subject " + std::to_string(uid)}});
  }
  return {{"messages", messages}, {"page", 1}, {"totalPages", 1}};
}

// A folder tree whose folders nest `levels` / 2 deep: two levels of JSON per folder.
std::string deep_folder_tree(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels / 2; ++i) text += R"([{"name":"f","children":)";
  text += "[]";
  for (std::size_t i = 0; i < levels / 2; ++i) text += "}]";
  return text;
}

class PollHostileAnswersTest : public test_support::WatcherStateTest {
 protected:
  void SetUp() override {
    WatcherStateTest::SetUp();
    macos_notifications::reset_for_testing();
    center = std::make_shared<platform::fake::FakeNotificationCenter>();
    macos_notifications::set_center(center);
    macos_notifications::set_waits_for_testing(500ms, 500ms, 500ms);
    macos_notifications::initialize(fake);
    client = http::Client::create({dedi_watcher::user_agent(), 1500ms}).value();
    b.answer(kFolders, {200, folder_tree(1).dump()});
    for (std::uint64_t uid = 1; uid <= 80; ++uid) {
      b.answer("/api/dedi/message/" + std::to_string(uid) + "?folder=INBOX&safe=1&peek=1",
               {200, json{{"uid", uid}}.dump()});
    }
  }
  void TearDown() override {
    macos_notifications::reset_for_testing();
    WatcherStateTest::TearDown();
  }

  // What account a's service answers: the two scripted answers, and every message prefetch.
  RawAnswer serve_a(const std::string& target) {
    std::lock_guard lock(mu);
    if (target == kFolders) return folders_answer;
    if (target == kInbox) return inbox_answer;
    return test_support::raw_answer(200, json{{"uid", 1}}.dump());
  }
  void set_a(RawAnswer folders, RawAnswer page) {
    std::lock_guard lock(mu);
    folders_answer = std::move(folders);
    inbox_answer = std::move(page);
  }

  std::vector<platform::fake::EmittedEvent> events_for(std::string_view name, const char* account) {
    std::vector<platform::fake::EmittedEvent> out;
    for (auto& e : fake->events_named(name)) {
      if (e.payload.at("accountId") == account) out.push_back(e);
    }
    return out;
  }

  std::mutex mu;
  RawAnswer folders_answer;
  RawAnswer inbox_answer;
  test_support::RawServer a{[this](const std::string& target) { return serve_a(target); }};
  test_support::HttpServer b;
  std::shared_ptr<platform::fake::FakeNotificationCenter> center;
  std::unique_ptr<http::Client> client;
};

TEST_F(PollHostileAnswersTest, TheCycleSurvivesEveryBrokenAnswerAndPassesNoneOfItOn) {
  using test_support::raw_answer;
  using test_support::raw_head;
  const std::string good_folders = folder_tree(4).dump();
  const std::string new_mail = inbox(1, 51).dump();  // one message above the baseline
  json oversized = inbox(1, 51);
  oversized["padding"] = std::string(6'000'000, 'x');
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');

  struct Case {
    const char* name;
    RawAnswer folders;
    RawAnswer page;
    bool page_passed_on;  // JSON, however odd: handed to the page exactly as received
  };
  const Case cases[] = {
      {"500 with an HTML page", raw_answer(200, good_folders),
       raw_answer(500, "<html><body>Internal error</body></html>", "text/html"), false},
      {"200 with plain text", raw_answer(200, good_folders), raw_answer(200, "all is well", "text/plain"),
       false},
      {"JSON of another shape", raw_answer(200, good_folders),
       raw_answer(200, R"({"messages":{"uid":99},"page":"x"})"), true},
      {"a body cut short",
       raw_answer(200, good_folders),
       {raw_head(200, "application/json", new_mail.size()) + new_mail.substr(0, new_mail.size() / 2)},
       false},
      {"a reset connection",
       raw_answer(200, good_folders),
       {raw_head(200, "application/json", new_mail.size()) + new_mail.substr(0, 100), 0ms, true},
       false},
      {"a 6 MB body", raw_answer(200, good_folders), raw_answer(200, oversized.dump()), false},
      {"503", raw_answer(200, good_folders), raw_answer(503, "Service Unavailable", "text/plain"), false},
      {"slower than the time limit",
       raw_answer(200, good_folders),
       {raw_answer(200, new_mail).bytes, 3000ms},
       false},
      {"100,000 levels of nesting", raw_answer(200, good_folders), raw_answer(200, deep), false},
      {"a folder tree 100,000 levels deep", raw_answer(200, deep_folder_tree(100'000)),
       raw_answer(200, inbox(1, 50).dump()), true},
  };

  dedi_watcher::WatchConfig config;
  config.base_url = a.origin();
  config.enabled = true;
  config.interval_secs = 300;
  config.accounts.push_back({"acc-a", "a@corvane.test", "token-a", {}, true});
  config.accounts.push_back({"acc-b", "b@corvane.test", "token-b", b.base_url(), true});
  dedi_watcher::configure(config);
  set_a(raw_answer(200, good_folders), raw_answer(200, inbox(1, 50).dump()));
  b.answer(kInbox, {200, inbox(1, 50).dump()});
  dedi_watcher::poll_once(*client);  // the baselines
  ASSERT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("acc-a").max_uid; }), 50u);

  std::uint64_t b_top = 50;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_a(c.folders, c.page);
    b.answer(kInbox, {200, inbox(1, ++b_top).dump()});
    fake->clear();
    const auto shown_before = center->shown().size();

    EXPECT_EQ(dedi_watcher::poll_once(*client), 300u);

    const bool broken_folders = c.folders.bytes != raw_answer(200, good_folders).bytes;
    EXPECT_EQ(events_for(events::kFolders, "acc-a").size(), broken_folders ? 0u : 1u);
    auto lists = events_for(events::kMessages, "acc-a");
    if (c.page_passed_on) {
      ASSERT_EQ(lists.size(), 1u);
      const std::string& bytes = c.page.bytes;
      EXPECT_EQ(lists[0].payload.at("list"), json::parse(bytes.substr(bytes.find("\r\n\r\n") + 4)));
    } else {
      EXPECT_TRUE(lists.empty());
    }
    EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());
    EXPECT_TRUE(events_for(events::kMessagePrefetched, "acc-a").empty());
    EXPECT_TRUE(fake->events_named(events::kSessionLost).empty());
    EXPECT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("acc-a").max_uid; }), 50u);
    // The rest of the cycle went on: the next account's new mail was handled.
    EXPECT_EQ(events_for(events::kNewDedi, "acc-b").size(), 1u);
    EXPECT_EQ(center->shown().size(), shown_before + 1);
  }

  // And the account itself recovers with the service.
  set_a(raw_answer(200, good_folders), raw_answer(200, new_mail));
  fake->clear();
  dedi_watcher::poll_once(*client);
  EXPECT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
  EXPECT_EQ(events_for(events::kMessagePrefetched, "acc-a").size(), 1u);
}

}  // namespace
