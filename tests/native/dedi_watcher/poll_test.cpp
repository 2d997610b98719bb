#include "dedi_watcher/poll.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/registry.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_notification_center.h"
#include "support/http_server.h"
#include "support/poll_fixture.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::HttpAnswer;
namespace events = commands::events;

using test_support::folder_tree;
using test_support::inbox;
using test_support::message_path;
using test_support::summary;
constexpr const char* kFolders = test_support::kFoldersPath;
constexpr const char* kInbox = test_support::kInboxPath;

class PollTest : public test_support::PollFixture {
 protected:
  void SetUp() override {
    PollFixture::SetUp();
    for (auto* s : {&a, &b}) {
      s->answer(kFolders, {200, folder_tree(4).dump()});
      s->answer(kInbox, {200, inbox(1, 50).dump()});
      for (std::uint64_t uid = 1; uid <= 80; ++uid)
        s->answer(message_path(uid), {200, json{{"uid", uid}}.dump()});
    }
  }

  void configure(bool enabled = true, bool notify_a = true) {
    dedi_watcher::WatchConfig config;
    config.base_url = a.base_url() + "/";
    config.enabled = enabled;
    config.interval_secs = 300;
    config.accounts.push_back({"acc-a", "a@corvane.test", "token-a", {}, notify_a});
    config.accounts.push_back({"acc-b", "b@corvane.test", "token-b", b.base_url(), true});
    config.labels.summary = "{count} yeni məktub ({count})";
    dedi_watcher::configure(config);
    fake->clear();
  }

  test_support::HttpServer a;
  test_support::HttpServer b;
};

TEST_F(PollTest, FirstCycleIsABaselineThenNewMailIsPrefetchedNotifiedAndAnnounced) {
  configure();
  EXPECT_EQ(cycle(), 300u);
  EXPECT_EQ(events_for(events::kFolders, "acc-a").size(), 1u);
  auto lists = events_for(events::kMessages, "acc-a");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].payload.at("folder"), "INBOX");
  EXPECT_EQ(lists[0].payload.at("filter"), "all");
  EXPECT_EQ(lists[0].payload.at("list").at("messages").size(), 50u);
  EXPECT_TRUE(fake->events_named(events::kNewDedi).empty());
  EXPECT_TRUE(center->shown().empty());
  EXPECT_EQ(a.count(message_path(50)), 0u);
  EXPECT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("acc-a").max_uid; }), 50u);
  EXPECT_EQ(fake->last_badge(), 8);  // 4 + 4, from both accounts' folder trees

  // Requests carry the token and ask for JSON; the base URL's trailing "/" is not doubled.
  auto first = a.requests().front();
  EXPECT_EQ(first.target, kFolders);
  EXPECT_EQ(first.headers.at("authorization"), "Bearer token-a");
  EXPECT_EQ(first.headers.at("accept"), "application/json");
  EXPECT_EQ(first.headers.at("user-agent"), "VelmoraDediDesktop/1.0.4");

  // Two new messages.
  a.answer(kInbox, {200, inbox(1, 52).dump()});
  fake->clear();
  cycle();
  EXPECT_EQ(a.count(message_path(52)), 1u);
  EXPECT_EQ(a.count(message_path(51)), 1u);
  auto prefetched = events_for(events::kMessagePrefetched, "acc-a");
  ASSERT_EQ(prefetched.size(), 2u);
  EXPECT_EQ(prefetched[0].payload.at("uid"), 52);
  EXPECT_EQ(prefetched[0].payload.at("message"), (json{{"uid", 52}}));
  auto shown = center->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Sender 52");
  EXPECT_EQ(shown[0].body, "Subject 52");
  EXPECT_EQ(shown[1].title, "Sender 51");
  const notifications::UserInfo expected_info{
      {"accountId", "acc-a"},        {"email", "a@corvane.test"}, {"folder", "INBOX"},      {"uid", "52"},
      {"uuid", summary(52)["uuid"]}, {"from", "Sender 52"},       {"subject", "Subject 52"}};
  EXPECT_EQ(shown[0].user_info, expected_info);
  EXPECT_TRUE(shown[0].identifier.starts_with("velmora-"));
  auto announced = events_for(events::kNewDedi, "acc-a");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].payload,
            (json{{"accountId", "acc-a"}, {"email", "a@corvane.test"}, {"folder", "INBOX"}, {"count", 2}}));

  // Five more: three singles for the three newest and one summary; the event counts all five.
  a.answer(kInbox, {200, inbox(1, 57).dump()});
  fake->clear();
  cycle();
  shown = center->shown();
  ASSERT_EQ(shown.size(), 2u + 4u);
  EXPECT_EQ(shown[2].title, "Sender 57");
  EXPECT_EQ(shown[3].title, "Sender 56");
  EXPECT_EQ(shown[4].title, "Sender 55");
  EXPECT_EQ(shown[5].title, "a@corvane.test");
  EXPECT_EQ(shown[5].body, "5 yeni məktub (5)");
  EXPECT_EQ(
      shown[5].user_info,
      (notifications::UserInfo{{"accountId", "acc-a"}, {"email", "a@corvane.test"}, {"folder", "INBOX"}}));
  EXPECT_EQ(a.count(message_path(55)), 1u);
  EXPECT_EQ(a.count(message_path(54)), 0u);
  EXPECT_EQ(events_for(events::kNewDedi, "acc-a")[0].payload.at("count"), 5);

  // The same messages again: nothing is new.
  fake->clear();
  cycle();
  EXPECT_EQ(center->shown().size(), 6u);
  EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());
  EXPECT_TRUE(events_for(events::kMessagePrefetched, "acc-a").empty());
}

TEST_F(PollTest, FallingHighestUidMakesANewBaselineAndOldUnseenUidsAreNeverFresh) {
  configure();
  cycle();
  // An older uid shows up that was never seen, the highest stays: not fresh.
  json page = inbox(10, 50);
  page["messages"].push_back(summary(3));
  a.answer(kInbox, {200, page.dump()});
  fake->clear();
  cycle();
  EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());

  a.answer(kInbox, {200, inbox(1, 20).dump()});  // a mailbox reset
  fake->clear();
  cycle();
  EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());
  EXPECT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("acc-a").max_uid; }), 20u);
  a.answer(kInbox, {200, inbox(1, 21).dump()});
  fake->clear();
  cycle();
  ASSERT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
  EXPECT_EQ(center->shown().back().title, "Sender 21");
}

TEST_F(PollTest, RefusedTokenDropsTheAccountAndTheNextAccountIsStillPolled) {
  configure();
  cycle();
  a.answer(kFolders, {302, "", "text/html", 0ms, {{"Location", "/login"}}});
  a.clear_requests();
  b.clear_requests();
  fake->clear();
  cycle();
  EXPECT_EQ(a.count(kInbox), 0u);
  auto lost = fake->events_named(events::kSessionLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].payload, (json{{"accountId", "acc-a"}}));
  EXPECT_FALSE(dedi_watcher::SEEN.with([](auto& t) { return t.contains("acc-a"); }));
  EXPECT_EQ(b.count(kInbox), 1u);
  EXPECT_EQ(fake->last_badge(), 4);  // only b's count is left

  // A 401 on the INBOX page after a good folder tree loses the session too.
  a.answer(kFolders, {200, folder_tree(4).dump()});
  a.answer(kInbox, {401, R"({"error":"unauthorized"})"});
  fake->clear();
  cycle();
  EXPECT_EQ(fake->events_named(events::kSessionLost).size(), 1u);
}

TEST_F(PollTest, FailuresAreDroppedSilentlyAndTheNextAccountIsPolled) {
  configure();
  cycle();
  struct Failure {
    const char* name;
    HttpAnswer folders;
    HttpAnswer page;
  };
  const Failure failures[] = {
      {"server error on the page", {200, folder_tree(4).dump()}, {500, R"({"error":"boom"})"}},
      {"page that is not JSON", {200, folder_tree(4).dump()}, {200, "<html>maintenance</html>", "text/html"}},
      {"page slower than the time-out",
       {200, folder_tree(4).dump()},
       {200, inbox(1, 60).dump(), "application/json", 3000ms}},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    a.answer(kFolders, failure.folders);
    a.answer(kInbox, failure.page);
    b.answer(kInbox, {200, inbox(1, 51 + b.count(kInbox)).dump()});
    fake->clear();
    cycle();
    EXPECT_TRUE(events_for(events::kMessages, "acc-a").empty());
    EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());
    EXPECT_TRUE(fake->events_named(events::kSessionLost).empty());
    EXPECT_EQ(events_for(events::kNewDedi, "acc-b").size(), 1u);
  }

  // A failed folder tree does not stop the INBOX: new mail is still handled.
  a.answer(kFolders, {500, "{}"});
  a.answer(kInbox, {200, inbox(1, 70).dump()});
  fake->clear();
  cycle();
  EXPECT_TRUE(events_for(events::kFolders, "acc-a").empty());
  EXPECT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
  EXPECT_EQ(stderr_text.find("could not show"), std::string::npos);
}

TEST_F(PollTest, OversizedAnswersStayOffTheChannelButNewMailIsStillHandled) {
  configure();
  cycle();
  json page = inbox(1, 51);
  page["padding"] = std::string(2'000'001, 'x');
  a.answer(kInbox, {200, page.dump()});
  a.answer(message_path(51), {200, json{{"body", std::string(1'000'001, 'y')}}.dump()});
  fake->clear();
  cycle();
  EXPECT_TRUE(events_for(events::kMessages, "acc-a").empty());
  EXPECT_TRUE(events_for(events::kMessagePrefetched, "acc-a").empty());
  EXPECT_EQ(a.count(message_path(51)), 1u);
  EXPECT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
  EXPECT_EQ(center->shown().size(), 1u);
}

TEST_F(PollTest, WithoutPermissionOrWishNewMailIsPrefetchedAndAnnouncedButNotNotified) {
  struct Setting {
    const char* name;
    bool enabled;
    bool notify_a;
    const char* status;
  };
  const Setting settings[] = {
      {"notifications off", false, true, "authorized"},
      {"account not notified", true, false, "authorized"},
      {"permission denied", true, true, "denied"},
  };
  std::uint64_t top = 50;
  for (const auto& s : settings) {
    SCOPED_TRACE(s.name);
    center->set_status(s.status);
    dedi_watcher::reset_state_for_testing();
    dedi_watcher::APP.set_once(fake);
    configure(s.enabled, s.notify_a);
    a.answer(kInbox, {200, inbox(1, top).dump()});
    cycle();
    a.answer(kInbox, {200, inbox(1, ++top).dump()});
    std::size_t shown_before = center->shown().size();
    int asks_before = center->status_asks();
    fake->clear();
    cycle();
    EXPECT_EQ(events_for(events::kMessagePrefetched, "acc-a").size(), 1u);
    EXPECT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
    auto shown = center->shown();
    for (std::size_t i = shown_before; i < shown.size(); ++i)
      EXPECT_NE(shown[i].user_info["accountId"], "acc-a");
    // The permission is asked once a cycle, and not at all while notifications are off.
    EXPECT_EQ(center->status_asks() - asks_before, s.enabled ? 1 : 0);
  }
}

TEST_F(PollTest, NewMailEndsTheAccountsClaimAtOnce) {
  configure();
  a.answer(kFolders, {200, folder_tree(7).dump()});
  cycle();
  dedi_watcher::set_unread("acc-a", 2);  // the page just read five messages
  cycle();                               // the service still says 7: held off by the claim
  EXPECT_EQ(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t.at("acc-a"); }), 2);
  a.answer(kInbox, {200, inbox(1, 51).dump()});
  a.answer(kFolders, {200, folder_tree(8).dump()});
  cycle();
  EXPECT_EQ(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t.at("acc-a"); }), 8);
  EXPECT_FALSE(dedi_watcher::UNREAD_CLAIMS.with([](auto& t) { return t.contains("acc-a"); }));
}

TEST_F(PollTest, DeliveryFailuresAreLoggedForSinglesOnly) {
  configure();
  cycle();
  center->set_delivery_error(std::string("server refused"));
  a.answer(kInbox, {200, inbox(1, 55).dump()});
  cycle();
  stderr_text += testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  std::size_t lines = 0;
  for (std::size_t pos = 0;
       (pos = stderr_text.find("velmora: could not show a new-mail notification: server refused\n", pos)) !=
       std::string::npos;
       ++pos) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);  // three singles; the summary's failure is not logged
  EXPECT_EQ(events_for(events::kNewDedi, "acc-a").size(), 1u);
}

// Holds the first request for one target until the test releases it, then answers it with
// `answer` (or, without one, as the server would).
class Gate {
 public:
  Gate(std::string target, std::optional<HttpAnswer> answer) : target_(std::move(target)), answer_(answer) {}

  std::optional<HttpAnswer> pass(const test_support::HttpRequest& request) {
    std::unique_lock lock(mu_);
    if (request.target != target_ || arrived_) return std::nullopt;
    arrived_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, 20s, [&] { return released_; });
    return answer_;
  }
  bool wait_arrived() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 20s, [&] { return arrived_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string target_;
  std::optional<HttpAnswer> answer_;
  bool arrived_ = false;
  bool released_ = false;
};

TEST_F(PollTest, AnAccountRemovedWhileItsAnswerIsOutGetsNothingMoreFromThatCycle) {
  struct Case {
    const char* name;
    std::string held;
    std::optional<HttpAnswer> answer;  // the held request's answer; none: the usual one
    bool re_added;                     // configured again (new token, page count) before the answer
  };
  const Case cases[] = {
      {"folder tree held", kFolders, std::nullopt, false},
      {"INBOX page held", kInbox, std::nullopt, false},
      {"prefetch held", message_path(52), std::nullopt, false},
      {"INBOX page held, refused after the account came back with a new token", kInbox,
       HttpAnswer{401, R"({"error":"unauthorized"})"}, true},
  };
  auto config_of = [&](bool with_a, const std::string& token_a) {
    dedi_watcher::WatchConfig config;
    config.base_url = a.base_url();
    config.enabled = true;
    config.interval_secs = 300;
    if (with_a) config.accounts.push_back({"acc-a", "a@corvane.test", token_a, {}, true});
    config.accounts.push_back({"acc-b", "b@corvane.test", "token-b", b.base_url(), true});
    return config;
  };
  auto shown_for_a = [&] {
    auto shown = center->shown();
    return std::count_if(shown.begin(), shown.end(),
                         [](const auto& n) { return n.user_info.at("accountId") == "acc-a"; });
  };
  // Long enough that only the gate decides when the held answer comes.
  auto patient = http::Client::create({"VelmoraDediDesktop/test", 30s}).value();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dedi_watcher::reset_state_for_testing();
    dedi_watcher::APP.set_once(fake);
    a.set_handler(nullptr);
    a.answer(kFolders, {200, folder_tree(4).dump()});
    a.answer(kInbox, {200, inbox(1, 50).dump()});
    dedi_watcher::configure(config_of(true, "token-a"));
    dedi_watcher::poll_once(*patient);  // the baseline
    ASSERT_EQ(fake->last_badge(), 8);

    // Two new messages and a higher count are on their way when the account is removed.
    a.answer(kFolders, {200, folder_tree(6).dump()});
    a.answer(kInbox, {200, inbox(1, 52).dump()});
    auto gate = std::make_shared<Gate>(c.held, c.answer);
    a.set_handler([gate](const test_support::HttpRequest& r) { return gate->pass(r); });
    std::thread cycle_thread([&] { dedi_watcher::poll_once(*patient); });
    bool arrived = gate->wait_arrived();
    dedi_watcher::configure(config_of(false, ""));
    if (c.re_added) {
      dedi_watcher::configure(config_of(true, "token-a2"));
      dedi_watcher::set_unread("acc-a", 3);
    }
    fake->clear();
    const auto shown_before = shown_for_a();
    gate->release();
    cycle_thread.join();
    ASSERT_TRUE(arrived);

    for (const auto& e : fake->events()) EXPECT_NE(e.payload.value("accountId", ""), "acc-a") << e.name;
    EXPECT_EQ(shown_for_a(), shown_before);
    EXPECT_EQ(fake->last_badge(), c.re_added ? 4 + 3 : 4);  // b's count, and the page's for a again
    EXPECT_FALSE(dedi_watcher::SEEN.with([](auto& t) { return t.contains("acc-a"); }));
    EXPECT_EQ(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t.contains("acc-a"); }), c.re_added);
    EXPECT_EQ(events_for(events::kMessages, "acc-b").size(), 1u);  // the next account is still polled

    // Back again: its first cycle is a new baseline, whatever arrived meanwhile.
    a.set_handler(nullptr);
    if (!c.re_added) dedi_watcher::configure(config_of(true, "token-a"));
    a.answer(kInbox, {200, inbox(1, 53).dump()});
    fake->clear();
    dedi_watcher::poll_once(*patient);
    EXPECT_TRUE(events_for(events::kNewDedi, "acc-a").empty());
    EXPECT_EQ(shown_for_a(), shown_before);
    EXPECT_EQ(events_for(events::kMessages, "acc-a").size(), 1u);
    EXPECT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("acc-a").max_uid; }), 53u);
  }
}

TEST(PollRulesTest, UidOf) {
  const std::pair<json, std::optional<std::uint64_t>> cases[] = {
      {{{"uid", 42}}, 42},
      {{{"uid", 0}}, 0},
      {{{"uid", " 42 "}}, 42},
      {{{"uid", "+7"}}, 7},
      {{{"uid", "18446744073709551615"}}, 18446744073709551615ull},
      {{{"uid", "18446744073709551616"}}, std::nullopt},
      {{{"uid", "-3"}}, std::nullopt},
      {{{"uid", "4.5"}}, std::nullopt},
      {{{"uid", 4.5}}, std::nullopt},
      {{{"uid", -1}}, std::nullopt},
      {{{"uid", "++7"}}, std::nullopt},
      {{{"uid", "+"}}, std::nullopt},
      {{{"uid", ""}}, std::nullopt},
      {{{"uid", "7a"}}, std::nullopt},
      {{{"uid", nullptr}}, std::nullopt},
      {{{"id", 3}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& [summary, uid] : cases) EXPECT_EQ(dedi_watcher::uid_of(summary), uid) << summary.dump();
}

TEST(PollRulesTest, InboxUnread) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {R"([{"role":"inbox","name":"INBOX","unreadCount":5}])", 5},
      {R"([{"role":"archive","name":"Work","children":[{"name":"Inbox","unreadCount":3}]}])", 3},
      {R"([{"name":"Projects","children":[{"name":"x","unreadCount":9}]},{"name":"iNbOx","unreadCount":2}])",
       2},
      {R"([{"role":"inbox","unreadCount":-4}])", 0},
      {R"([{"role":"inbox","unreadCount":"6"}])", 0},
      {R"([{"role":"inbox"}])", 0},
      {R"([{"name":"Sent","unreadCount":8}])", 0},
      {R"({"folders":[]})", 0},
      {R"([{"role":"Inbox","name":"Mail","unreadCount":4}])", 0},
      {R"([{"name":"A","children":[{"role":"inbox","unreadCount":0}]},{"role":"inbox","unreadCount":6}])", 6},
  };
  for (auto [text, count] : cases) EXPECT_EQ(dedi_watcher::inbox_unread(json::parse(text)), count) << text;
}

TEST(PollRulesTest, TakeFreshKeepsItsMemoryBounded) {
  dedi_watcher::Seen seen;
  json page = inbox(1, 450);
  EXPECT_TRUE(dedi_watcher::take_fresh(page["messages"], seen).empty());
  EXPECT_EQ(seen.seen_uids.size(), 400u);  // the baseline keeps the first 400 in list order
  EXPECT_EQ(seen.seen_uids.front(), 450u);
  auto fresh = dedi_watcher::take_fresh(inbox(449, 452)["messages"], seen);
  ASSERT_EQ(fresh.size(), 2u);
  EXPECT_EQ(fresh[0].uid, 452u);
  EXPECT_EQ(seen.seen_uids.size(), 200u);  // 402 entries: only the last 200 are kept
  EXPECT_EQ(seen.seen_uids.back(), 451u);
  EXPECT_EQ(seen.max_uid, 452u);
}

}  // namespace
