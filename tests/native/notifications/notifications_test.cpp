/*
 * Tests the notifications module between a scripted fake center and a fake app, so that delays,
 * refusals and lost answers can be staged without a desktop. Calls go down through the module to
 * the center, and clicks come back through its handler to the app as window requests and an event.
 * The module's state is global, so the fixture resets it around each test and sets the center
 * before initialize is called. Tests then change the fake's answers after start-up and count its
 * probes to see when the module asked again.
 */
#include "notifications/notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/registry.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_notification_center.h"

namespace {

using namespace std::chrono_literals;
using notifications::UserInfo;
using platform::WindowAction;
using platform::fake::FakeNotificationCenter;
using Answer = FakeNotificationCenter::Answer;

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notifications::reset_for_testing();
    center = std::make_shared<FakeNotificationCenter>();
    app = std::make_shared<platform::fake::FakeApp>();
    notifications::set_center(center);
    // Long enough for the fake's answering thread on a loaded machine (sanitizers, parallel
    // tests); only the cases that never answer wait it out.
    notifications::set_waits_for_testing(1500ms, 1500ms, 1500ms);
  }
  void TearDown() override { notifications::reset_for_testing(); }

  // Calls initialize twice on purpose: tests that compare the whole log, or expect a single probe,
  // thereby also prove that the second call does nothing more.
  void start() {
    testing::internal::CaptureStderr();
    notifications::initialize(app);
    notifications::initialize(app);
    log = testing::internal::GetCapturedStderr();
  }

  std::shared_ptr<FakeNotificationCenter> center;
  std::shared_ptr<platform::fake::FakeApp> app;
  std::string log;
};

TEST_F(NotificationsTest, UnusableCenterMakesEverythingUnavailableAndSaysSoOnce) {
  center->set_unusable("no notification server on the session bus: not found");
  start();
  EXPECT_EQ(log,
            "velmora: native notifications skipped (no notification server on the session bus: not found)\n");
  EXPECT_EQ(notifications::authorization_status(), "unavailable");
  EXPECT_EQ(notifications::request_authorization(), "unavailable");
  auto shown = notifications::show_notification("t", "b", std::nullopt);
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error(), "Native notifications unavailable (need a signed .app bundle)");
  // Shows that the refusal came before the center was reached, not from the center itself.
  EXPECT_TRUE(center->shown().empty());
}

TEST_F(NotificationsTest, ACenterThatStartsLaterIsAskedAgainAtMostOncePerInterval) {
  center->set_unusable("no notification server on the session bus: not found");
  notifications::set_reprobe_interval_for_testing(1h);
  start();
  ASSERT_EQ(center->probes(), 1);

  // Within the interval nothing asks again, however often notifications are wanted, even once the
  // center could answer.
  center->set_unusable("");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(notifications::show_notification("t", "b", std::nullopt).error(),
              "Native notifications unavailable (need a signed .app bundle)");
    EXPECT_EQ(notifications::authorization_status(), "unavailable");
    EXPECT_EQ(notifications::request_authorization(), "unavailable");
  }
  EXPECT_EQ(center->probes(), 1);

  // After the interval the next delivery asks; a refusal starts the wait anew.
  center->set_unusable("still none");
  // The interval is shortened after the failed probe and still applies to it: 60 ms is more than
  // 50, so the next call probes. The age of the failure is measured against the current setting,
  // not against a deadline fixed when the probe failed.
  notifications::set_reprobe_interval_for_testing(50ms);
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(notifications::show_notification("t", "b", std::nullopt).ok());
  EXPECT_EQ(center->probes(), 2);
  // Back to an hour before the next call, or a slow machine could let 50 ms go by and turn this
  // refusal into a third probe.
  notifications::set_reprobe_interval_for_testing(1h);
  EXPECT_FALSE(notifications::show_notification("t", "b", std::nullopt).ok());
  EXPECT_EQ(center->probes(), 2);

  // A status request after the interval finds the center, says so once, and from then on
  // everything works without asking again.
  center->set_unusable("");
  notifications::set_reprobe_interval_for_testing(50ms);
  std::this_thread::sleep_for(60ms);
  testing::internal::CaptureStderr();
  EXPECT_EQ(notifications::authorization_status(), "authorized");
  EXPECT_TRUE(notifications::show_notification("t", "b", std::nullopt).ok());
  // Waits past the interval once more, so that an unchanged count shows that a center once found
  // is not probed again.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(notifications::request_authorization(), "authorized");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora: native notifications are now available\n");
  // One at start-up, one refused, one that found the center. The single notification shown is the
  // one sent after that; the refused ones were not saved up for later.
  EXPECT_EQ(center->probes(), 3);
  EXPECT_EQ(center->shown().size(), 1u);

  // Clicks on what is shown now work: the handler was installed at start-up.
  center->click({{"uid", "3"}});
  EXPECT_EQ(app->events_named(commands::events::kNotificationClick).size(), 1u);
}

TEST_F(NotificationsTest, ThreadsRacingToFindALateCenterAllGetItAndItIsSaidOnce) {
  center->set_unusable("not yet");
  start();
  center->set_unusable("");
  // With no interval a failed probe holds nobody back, which makes a clash likely. The center is
  // usable before the threads start, so a caller that comes upon a probe in progress must get its
  // result and not an unavailable answer.
  notifications::set_reprobe_interval_for_testing(0ms);
  // The watcher's deliveries and the page's status requests race to find the center.
  testing::internal::CaptureStderr();
  std::vector<std::thread> callers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 4; ++i) {
    // Threads 0 and 2 deliver, 1 and 3 ask for the status, five times each, so 20 successes mean
    // that not one call was turned away. The index is captured by value because the loop changes
    // it while the threads run.
    callers.emplace_back([&ok, i] {
      for (int k = 0; k < 5; ++k) {
        bool worked = i % 2 == 0 ? notifications::show_notification("t", "b", std::nullopt).ok()
                                 : notifications::authorization_status() == "authorized";
        if (worked) ok.fetch_add(1);
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora: native notifications are now available\n");
  EXPECT_EQ(ok.load(), 20);
}

// The start's probe runs off the UI thread: the page's first question, asked while the probe is
// still on its way, gets the center's answer rather than "unavailable".
TEST_F(NotificationsTest, AskingWhileTheFirstProbeIsOnItsWayWaitsForIt) {
  center->hold_probes();
  std::thread starting([this] { notifications::initialize(app); });
  // Waits up to about a second for the probe to begin. The fake counts a probe when it starts, not
  // when it is released, which is why the count can be 1 while the probe is held.
  for (int i = 0; i < 500 && center->probes() == 0; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(center->probes(), 1);

  std::string status;
  std::thread asking([&status] { status = notifications::authorization_status(); });
  // Gives the asking thread time to reach its wait. Were the probe released first, the test would
  // pass without showing anything about waiting.
  std::this_thread::sleep_for(20ms);
  center->release_probes();
  asking.join();
  starting.join();
  EXPECT_EQ(status, "authorized");
  EXPECT_EQ(center->probes(), 1);
}

TEST_F(NotificationsTest, StatusAndPermissionAnswers) {
  start();
  struct Case {
    const char* name;
    Answer how;
    const char* status;
    bool granted;
    const char* expected_status;
    const char* expected_request;
  };
  // A refused request is reported with the help of the status: without a grant, an undecided user
  // gives notDetermined, while denied and provisional both give denied. A request that gets no
  // answer is unknown, even though the fake is set to grant it.
  const Case cases[] = {
      {"authorized", Answer::Now, "authorized", true, "authorized", "authorized"},
      {"refused while undecided", Answer::Now, "notDetermined", false, "notDetermined", "notDetermined"},
      {"refused", Answer::Now, "denied", false, "denied", "denied"},
      {"refused while provisional", Answer::Now, "provisional", false, "provisional", "denied"},
      {"no answer in time", Answer::Never, "authorized", true, "unknown", "unknown"},
      {"answer dropped", Answer::Drop, "authorized", true, "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    center->set_answer(c.how);
    center->set_status(c.status);
    center->set_grant(c.granted);
    EXPECT_EQ(notifications::authorization_status(), c.expected_status);
    EXPECT_EQ(notifications::request_authorization(), c.expected_request);
  }
}

TEST_F(NotificationsTest, PermissionErrorsAreLoggedAndTheGrantStillCounts) {
  start();
  center->set_grant(true, std::string("prompt interrupted"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(notifications::request_authorization(), "authorized");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "velmora: notification authorization error: prompt interrupted\n");
}

TEST_F(NotificationsTest, DeliveryOutcomes) {
  start();
  EXPECT_TRUE(notifications::show_notification("t", "b", std::nullopt).ok());
  center->set_delivery_error(std::string("quota exceeded"));
  EXPECT_EQ(notifications::show_notification("t", "b", std::nullopt).error(), "quota exceeded");
  // Cleared first, so that the two failures below can come only from the missing answer.
  center->set_delivery_error(std::nullopt);
  center->set_answer(Answer::Never);
  EXPECT_EQ(notifications::show_notification("t", "b", std::nullopt).error(),
            "Timed out delivering notification");
  center->set_answer(Answer::Drop);
  EXPECT_EQ(notifications::show_notification("t", "b", std::nullopt).error(),
            "Timed out delivering notification");
}

TEST_F(NotificationsTest, UserInfoCarriesTextsAndOtherValuesAsJsonText) {
  start();
  // Strings pass through without quotes and other values become compact JSON text, so the number
  // 42 and the string 42 look the same afterwards. The second call passes an empty object, which
  // gives empty user info and not an error.
  nlohmann::json extra = {
      {"uid", "42"}, {"count", 42}, {"nothing", nullptr}, {"list", {1, "a"}}, {"flag", true}};
  ASSERT_TRUE(notifications::show_notification("Ada", "Hello", extra).ok());
  ASSERT_TRUE(notifications::show_notification("Ada", "Hello", nlohmann::json::object()).ok());
  auto shown = center->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Ada");
  EXPECT_EQ(shown[0].body, "Hello");
  EXPECT_EQ(
      shown[0].user_info,
      (UserInfo{
          {"uid", "42"}, {"count", "42"}, {"nothing", "null"}, {"list", R"([1,"a"])"}, {"flag", "true"}}));
  EXPECT_TRUE(shown[1].user_info.empty());
}

TEST_F(NotificationsTest, IdentifierIsTheMillisecondTime) {
  using std::chrono::system_clock;
  EXPECT_EQ(notifications::identifier_for(system_clock::time_point(1'700'000'000'123ms)),
            "velmora-1700000000123");
  // A time before the epoch is held at zero, so no minus sign gets into the identifier.
  EXPECT_EQ(notifications::identifier_for(system_clock::time_point(-5ms)), "velmora-0");
}

TEST_F(NotificationsTest, ClickBringsTheWindowForwardAndNamesTheMessage) {
  start();
  // The fake runs the handler before click returns, so the results can be checked at once, with no
  // polling.
  center->click({{"accountId", "acc"},
                 {"uid", "7"},
                 {"uuid", "u-7"},
                 {"from", "Ada"},
                 {"subject", "Hi"},
                 {"email", "a@x"},
                 {"folder", "INBOX"},
                 {"other", "dropped"}});
  EXPECT_EQ(app->window_requests(),
            (std::vector<platform::fake::WindowRequest>{{"main", WindowAction::Unminimize},
                                                        {"main", WindowAction::Show},
                                                        {"main", WindowAction::SetFocus}}));
  EXPECT_EQ(app->activation_tokens(), (std::vector<std::string>{""}));
  auto clicks = app->events_named(commands::events::kNotificationClick);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].payload, (nlohmann::json{{"accountId", "acc"},
                                               {"uid", "7"},
                                               {"uuid", "u-7"},
                                               {"from", "Ada"},
                                               {"subject", "Hi"},
                                               {"email", "a@x"},
                                               {"folder", "INBOX"}}));

  // Without any of the message keys the window still comes forward, but the page hears nothing.
  app->clear();
  center->click({{"something", "else"}});
  // The clear above emptied what the app had recorded, so these 3 requests belong to the second
  // click alone.
  EXPECT_EQ(app->window_requests().size(), 3u);
  EXPECT_TRUE(app->events().empty());

  // The desktop's activation token for the click goes with the request to come forward.
  app->clear();
  center->click({{"uid", "8"}}, "velmora-token-8");
  EXPECT_EQ(app->activation_tokens(), (std::vector<std::string>{"velmora-token-8"}));
  EXPECT_EQ(app->window_requests().size(), 3u);
  EXPECT_EQ(app->events_named(commands::events::kNotificationClick).size(), 1u);

  // Without a main window the event is still sent.
  app->clear();
  app->set_main_window(false);
  center->click({{"uid", "9"}});
  EXPECT_TRUE(app->window_requests().empty());
  EXPECT_EQ(app->events().size(), 1u);
}

}  // namespace
