// The desktop notification center against a real D-Bus session bus with a notification server
// of the test's own.
#include <gtest/gtest.h>

#include <thread>

#include "commands/registry.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_app.h"
#include "platform/gtk/dbus_notification_center.h"
#include "support/session_bus.h"

namespace {

using namespace std::chrono_literals;
using platform::gtk::DbusCenterOptions;
using platform::gtk::DbusNotificationCenter;

// Polls for a condition that a D-Bus signal makes true some time after the call that caused it. It
// tries up to 300 times with 10 ms between tries, so a failure takes about 3 seconds and a success
// returns at once. The probe may run many times, so it must only look and change nothing.
template <class F>
bool eventually(F probe) {
  for (int i = 0; i < 300; ++i) {
    if (probe()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// GoogleTest builds a new fixture for each test, so each has a bus of its own and no server or
// name carries over. The notifications module keeps its state outside the fixture, so it is reset
// on both sides of a test; TearDown runs before the members are destroyed, so that reset happens
// while the bus is still there.
class DbusCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notifications::reset_for_testing();
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    app = std::make_shared<platform::fake::FakeApp>();
  }
  void TearDown() override { notifications::reset_for_testing(); }

  std::shared_ptr<DbusNotificationCenter> make_center(std::size_t max_tracked = 256) {
    return std::make_shared<DbusNotificationCenter>(
        DbusCenterOptions{"Corvane", "dev.velmora.Dedi", bus.address(), max_tracked});
  }

  test_support::SessionBus bus;
  std::shared_ptr<platform::fake::FakeApp> app;
};

TEST_F(DbusCenterTest, WatcherNotificationIsShownAndItsClickNamesTheMessage) {
  test_support::NotificationServer server(bus.address());
  ASSERT_TRUE(server.ready());
  notifications::set_center(make_center());
  notifications::initialize(app);

  EXPECT_EQ(notifications::authorization_status(), "authorized");
  EXPECT_EQ(notifications::request_authorization(), "authorized");
  // Of these eight keys only n is left out of what a click reports: the payload expected further
  // down has the other seven.
  nlohmann::json info = {{"accountId", "acc"},  {"email", "ada@corvane.test"},
                         {"folder", "INBOX"},   {"uid", "42"},
                         {"uuid", "9f1c"},      {"from", "Grace"},
                         {"subject", "Lunch?"}, {"n", 5}};
  ASSERT_TRUE(notifications::show_notification("Grace", "Lunch?", info).ok());

  auto shown = server.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Corvane");
  EXPECT_EQ(shown[0].summary, "Grace");
  EXPECT_EQ(shown[0].body, "Lunch?");
  EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(shown[0].hints.at("desktop-entry"), "dev.velmora.Dedi");
  EXPECT_TRUE(shown[0].hints.at("x-velmora-identifier").starts_with("velmora-"));
  EXPECT_EQ(shown[0].hints.at("sound-name"), "message-new-email");
  EXPECT_FALSE(shown[0].hints.contains("category"));

  server.invoke_default_action(shown[0].id);
  // The click travels over the bus, so its effects arrive later. The event is what is waited for,
  // and the checks on window requests and tokens below rely on those being recorded before it.
  ASSERT_TRUE(eventually([&] { return !app->events().empty(); }));
  auto clicks = app->events_named(commands::events::kNotificationClick);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].payload, (nlohmann::json{{"accountId", "acc"},
                                               {"email", "ada@corvane.test"},
                                               {"folder", "INBOX"},
                                               {"uid", "42"},
                                               {"uuid", "9f1c"},
                                               {"from", "Grace"},
                                               {"subject", "Lunch?"}}));
  EXPECT_EQ(app->window_requests().size(), 3u);
  EXPECT_EQ(app->activation_tokens(), (std::vector<std::string>{""}));

  // The server's activation token comes just before the click and goes with it; it serves that
  // click only.
  server.send_activation_token(shown[0].id, "xdg-token-1");
  server.invoke_default_action(shown[0].id);
  // Two clicks follow one token. With the earlier click that had none, the history becomes empty,
  // xdg-token-1, empty; a token kept after use would show up again in the third place.
  server.invoke_default_action(shown[0].id);
  ASSERT_TRUE(eventually([&] { return app->activation_tokens().size() == 3u; }));
  EXPECT_EQ(app->activation_tokens(), (std::vector<std::string>{"", "xdg-token-1", ""}));
  EXPECT_EQ(app->events_named(commands::events::kNotificationClick).size(), 3u);

  // Once the server says it closed the notification, a late click is not ours any more.
  server.close(shown[0].id);
  ASSERT_TRUE(
      notifications::show_notification("x", "y", std::nullopt).ok());  // a round trip after the signal
  server.invoke_default_action(shown[0].id);
  // That something does not happen cannot be polled for, so a wrongly accepted click gets 100 ms
  // to arrive before the count is checked to be still 3.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(app->events_named(commands::events::kNotificationClick).size(), 3u);
}

// Mail text on a server that reads markup must show as typed and load nothing; the summary is
// plain text in the protocol, as is the body on a server without markup.
TEST_F(DbusCenterTest, TheBodyIsEscapedExactlyForServersThatReadMarkup) {
  struct Case {
    const char* typed;
    const char* escaped;
  };
  // The last entry holds an ampersand that already begins an entity; it must be escaped again, or
  // the reader would see a bare ampersand where the sender typed the entity. Results are matched
  // by position below, so the server's list must keep this order.
  const Case cases[] = {
      {"Lunch?", "Lunch?"},
      {"<b>Sale</b> today", "&lt;b&gt;Sale&lt;/b&gt; today"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<img src=\"http://127.0.0.1:9/pixel.png\">",
       "&lt;img src=&quot;http://127.0.0.1:9/pixel.png&quot;&gt;"},
      {"it's &amp; <a href='x'>", "it&apos;s &amp;amp; &lt;a href=&apos;x&apos;&gt;"},
  };
  for (bool markup : {false, true}) {
    SCOPED_TRACE(markup ? "server reads markup" : "server shows plain text");
    // Each round needs a new center and server. The server of the round before went out of scope
    // at the end of the loop body, and the reset lets initialize start afresh with the new one.
    notifications::reset_for_testing();
    std::vector<std::string> capabilities = {"actions", "body"};
    if (markup) capabilities.push_back("body-markup");
    test_support::NotificationServer server(bus.address(), capabilities);
    ASSERT_TRUE(server.ready());
    notifications::set_center(make_center());
    notifications::initialize(app);
    for (const auto& c : cases) {
      ASSERT_TRUE(notifications::show_notification(c.typed, c.typed, std::nullopt).ok()) << c.typed;
    }
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), std::size(cases));
    for (std::size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(cases[i].typed);
      EXPECT_EQ(shown[i].summary, cases[i].typed);
      EXPECT_EQ(shown[i].body, markup ? cases[i].escaped : cases[i].typed);
    }
  }
}

TEST_F(DbusCenterTest, AnotherServerTakingTheNameIsAskedForItsCapabilities) {
  notifications::set_center(make_center());
  {
    // The inner scope decides when this server goes away: the center has to see it during
    // initialize and delivery, and the name must be free before the second server takes it. If the
    // center kept the first answer about capabilities, the second body would arrive unescaped.
    test_support::NotificationServer plain(bus.address());
    ASSERT_TRUE(plain.ready());
    notifications::initialize(app);
    ASSERT_TRUE(notifications::show_notification("t", "<b>x</b>", std::nullopt).ok());
    EXPECT_EQ(plain.shown().at(0).body, "<b>x</b>");
  }
  test_support::NotificationServer markup(bus.address(), {"actions", "body", "body-markup"});
  ASSERT_TRUE(markup.ready());
  // A round trip, so the center has heard of the change of owner before it delivers.
  EXPECT_EQ(notifications::authorization_status(), "authorized");
  ASSERT_TRUE(notifications::show_notification("t", "<b>x</b>", std::nullopt).ok());
  EXPECT_EQ(markup.shown().at(0).body, "&lt;b&gt;x&lt;/b&gt;");
}

TEST_F(DbusCenterTest, AServerThatStartsAfterTheProgramIsFoundAfterTheWait) {
  notifications::set_reprobe_interval_for_testing(200ms);
  notifications::set_center(make_center());
  testing::internal::CaptureStderr();
  notifications::initialize(app);
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("velmora: native notifications skipped ("));

  test_support::NotificationServer server(bus.address());
  ASSERT_TRUE(server.ready());
  // Longer than the 200 ms interval, counted from the failed probe in initialize; a delivery
  // sooner than that would be refused without looking for the server.
  std::this_thread::sleep_for(250ms);
  // The watcher's thread is the one that finds it; the center sets itself up there.
  testing::internal::CaptureStderr();
  Status shown = Error{"not run"};
  std::thread watcher([&] {
    shown = notifications::show_notification("Grace", "Lunch?", nlohmann::json{{"uid", "5"}});
  });
  watcher.join();
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmora: native notifications are now available\n");
  EXPECT_EQ(notifications::authorization_status(), "authorized");

  ASSERT_EQ(server.shown().size(), 1u);
  // The thread that set the center up has ended by now, so a click that still arrives shows that
  // signal handling does not depend on that thread.
  server.invoke_default_action(server.shown()[0].id);
  EXPECT_TRUE(
      eventually([&] { return app->events_named(commands::events::kNotificationClick).size() == 1u; }));
}

TEST_F(DbusCenterTest, AServerTheBusStartsOnDemandIsStartedOnFirstUse) {
  ASSERT_TRUE(bus.add_service("org.freedesktop.Notifications", {VELMORA_ACTIVATED_NOTIFICATION_SERVER}));
  // Registering the service does not start it. Finding no owner here and an owner after initialize
  // shows that the probe itself made the bus launch it.
  EXPECT_FALSE(bus.has_owner("org.freedesktop.Notifications"));
  notifications::set_center(make_center());
  testing::internal::CaptureStderr();
  notifications::initialize(app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(bus.has_owner("org.freedesktop.Notifications"));
  EXPECT_EQ(notifications::authorization_status(), "authorized");
  EXPECT_TRUE(notifications::show_notification("Grace", "Lunch?", std::nullopt).ok());
}

TEST_F(DbusCenterTest, WithoutAServerEverythingAnswersUnavailable) {
  notifications::set_center(make_center());
  testing::internal::CaptureStderr();
  notifications::initialize(app);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      log.starts_with("velmora: native notifications skipped (no notification server on the session bus"))
      << log;
  EXPECT_EQ(notifications::authorization_status(), "unavailable");
  EXPECT_EQ(notifications::request_authorization(), "unavailable");
  EXPECT_EQ(notifications::show_notification("t", "b", std::nullopt).error(),
            "Native notifications unavailable (need a signed .app bundle)");
}

TEST_F(DbusCenterTest, AServerThatNeverSignalsCannotMakeTheCenterGrow) {
  test_support::NotificationServer server(bus.address());
  ASSERT_TRUE(server.ready());
  auto center = make_center(/*max_tracked=*/8);
  notifications::set_center(center);
  notifications::initialize(app);
  // Twenty are shown with room for 8, so the first 12 must have been forgotten, although the
  // server never reported one as closed.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(notifications::show_notification("t", "b", std::nullopt).ok());
  EXPECT_EQ(center->tracked_count(), 8u);
  // The newest are the ones kept: a click on the last still works.
  server.invoke_default_action(server.shown().back().id);
  // No user info was given, so the click sends the page no event; the wait therefore looks for the
  // three window requests that one click makes.
  EXPECT_TRUE(eventually([&] { return app->window_requests().size() == 3u; }));
}

}  // namespace
