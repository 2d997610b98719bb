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
#include "support/poll_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::RawAnswer;
namespace events = commands::events;

using test_support::folder_tree;
using test_support::inbox;
using test_support::message_path;
constexpr const char* kFolders = test_support::kFoldersPath;
constexpr const char* kInbox = test_support::kInboxPath;

// A folder tree whose folders nest `levels` / 2 deep: two levels of JSON per folder.
std::string deep_folder_tree(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels / 2; ++i) text += R"([{"name":"f","children":)";
  text += "[]";
  for (std::size_t i = 0; i < levels / 2; ++i) text += "}]";
  return text;
}

class PollHostileAnswersTest : public test_support::PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    b.answer(kFolders, {200, folder_tree(1).dump()});
    for (std::uint64_t uid = 1; uid <= 80; ++uid)
      b.answer(message_path(uid), {200, json{{"uid", uid}}.dump()});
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

  std::mutex mu;
  RawAnswer folders_answer;
  RawAnswer inbox_answer;
  test_support::RawServer a{[this](const std::string& target) { return serve_a(target); }};
  test_support::HttpServer b;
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
