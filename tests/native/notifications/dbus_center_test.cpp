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

template <class F>
bool eventually(F probe) {
  for (int i = 0; i < 300; ++i) {
    if (probe()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class DbusCenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    macos_notifications::reset_for_testing();
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    app = std::make_shared<platform::fake::FakeApp>();
  }
  void TearDown() override { macos_notifications::reset_for_testing(); }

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
  macos_notifications::set_center(make_center());
  macos_notifications::initialize(app);

  EXPECT_EQ(macos_notifications::authorization_status(), "authorized");
  EXPECT_EQ(macos_notifications::request_authorization(), "authorized");
  nlohmann::json info = {{"accountId", "acc"},  {"email", "ada@corvane.test"},
                         {"folder", "INBOX"},   {"uid", "42"},
                         {"uuid", "9f1c"},      {"from", "Grace"},
                         {"subject", "Lunch?"}, {"n", 5}};
  ASSERT_TRUE(macos_notifications::show_notification("Grace", "Lunch?", info).ok());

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

  // Once the server says it closed the notification, a late click is not ours any more.
  server.close(shown[0].id);
  ASSERT_TRUE(
      macos_notifications::show_notification("x", "y", std::nullopt).ok());  // a round trip after the signal
  server.invoke_default_action(shown[0].id);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(app->events_named(commands::events::kNotificationClick).size(), 1u);
}

TEST_F(DbusCenterTest, WithoutAServerEverythingAnswersUnavailable) {
  macos_notifications::set_center(make_center());
  testing::internal::CaptureStderr();
  macos_notifications::initialize(app);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      log.starts_with("velmora: native notifications skipped (no notification server on the session bus"))
      << log;
  EXPECT_EQ(macos_notifications::authorization_status(), "unavailable");
  EXPECT_EQ(macos_notifications::request_authorization(), "unavailable");
  EXPECT_EQ(macos_notifications::show_notification("t", "b", std::nullopt).error(),
            "Native notifications unavailable (need a signed .app bundle)");
}

TEST_F(DbusCenterTest, AServerThatNeverSignalsCannotMakeTheCenterGrow) {
  test_support::NotificationServer server(bus.address());
  ASSERT_TRUE(server.ready());
  auto center = make_center(/*max_tracked=*/8);
  macos_notifications::set_center(center);
  macos_notifications::initialize(app);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(macos_notifications::show_notification("t", "b", std::nullopt).ok());
  EXPECT_EQ(center->tracked_count(), 8u);
  // The newest are the ones kept: a click on the last still works.
  server.invoke_default_action(server.shown().back().id);
  EXPECT_TRUE(eventually([&] { return app->window_requests().size() == 3u; }));
}

}  // namespace
