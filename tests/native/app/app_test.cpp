/*
 * Runs the application's start and its event handlers against a fake backend and checks what
 * reaches the windows, the menu, the page and the fatal-error handler. The fixture resets the
 * watcher's global state around each test, and its start helper gathers fatal messages and waits
 * until the startup questions are settled. Tests that change other globals, the notification
 * center or the secrets backend, reset those themselves before they end.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "commands/registry.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_notification_center.h"
#include "power/power.h"
#include "secrets/secrets.h"
#include "support/process_hooks.h"

namespace {

using platform::WindowAction;
using platform::fake::FakeBackend;
using platform::fake::WindowRequest;

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The watcher's state is global to the process; without a reset, a check on STARTED or APP
    // could pass on what an earlier test left behind.
    dedi_watcher::reset_state_for_testing();
    dedi_watcher::reset_started_for_testing();
  }
  void TearDown() override { dedi_watcher::reset_state_for_testing(); }

  // Hands back the status unjudged, so tests can expect failure too. The wait is checked with
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  int start(FakeBackend& backend) {
    int status = app::start(backend, [this](const std::string& message) { fatal.push_back(message); });
    // Their log lines land here, not in a later test's captured output.
    EXPECT_TRUE(app::wait_for_startup_questions(std::chrono::seconds(10)));
    return status;
  }
  std::vector<std::string> fatal;
};

TEST_F(AppTest, StartsInOrderAndInstallsTheMenu) {
  FakeBackend backend;
  EXPECT_EQ(start(backend), 0);
  EXPECT_TRUE(fatal.empty());
  const std::vector<std::string> steps{"build", "window", "setup", "menu"};
  // The whole list is compared, so an extra, missing or reordered step fails.
  EXPECT_EQ(backend.steps(), steps);
  EXPECT_TRUE(dedi_watcher::STARTED.load());
  EXPECT_EQ(dedi_watcher::APP.get(), backend.app());
  EXPECT_EQ(test_support::g_idle_inhibitor->taken(), 1);

  const auto& menu = backend.menu();
  // ASSERT stops the test here, since the lines below index into the menu.
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].title, "Velmora Dedi");
  EXPECT_EQ(menu[0].items[0].id, "about");
  EXPECT_EQ(menu[0].items[0].label, "About Velmora Dedi");
  EXPECT_EQ(menu[1].title, "Edit");
  EXPECT_EQ(menu[2].title, "View");
  EXPECT_EQ(menu[3].title, "Window");
  EXPECT_EQ(menu[3].items.back().standard, platform::StandardItem::CloseWindow);
}

// The notification probe waits on D-Bus: the start goes on (the page loads) while it does.
TEST_F(AppTest, TheStartDoesNotWaitForTheNotificationProbe) {
  notifications::reset_for_testing();
  auto center = std::make_shared<platform::fake::FakeNotificationCenter>();
  notifications::set_center(center);
  // Held before the start, or a probe could be answered before the count is read.
  center->hold_probes();
  FakeBackend backend;
  // Calls app::start directly: the fixture's helper would wait for the very probe that is being
  // held.
  ASSERT_EQ(app::start(backend, [this](const std::string& message) { fatal.push_back(message); }), 0);
  EXPECT_EQ(center->probes_answered(), 0);
  // A zero timeout only asks whether a question is still open.
  EXPECT_FALSE(app::wait_for_startup_questions(std::chrono::milliseconds(0)));

  center->release_probes();
  EXPECT_TRUE(app::wait_for_startup_questions(std::chrono::seconds(10)));
  EXPECT_EQ(center->probes_answered(), 1);
  EXPECT_EQ(notifications::authorization_status(), "authorized");
  notifications::reset_for_testing();
}

// The inhibitor is a global that this test does not reset, so a total of one after two calls holds
// whether or not an earlier test has already started the app.
TEST_F(AppTest, TheActivityAssertionIsTakenOncePerProcess) {
  power::inhibit_idle();
  power::inhibit_idle();
  EXPECT_EQ(test_support::g_idle_inhibitor->taken(), 1);
}

TEST_F(AppTest, TokenStoreCommandsAnswerFromAnotherThreadInTheirOrder) {
  secrets::reset_for_testing(secrets::Backend::Memory);
  FakeBackend backend;
  ASSERT_EQ(start(backend), 0);
  std::mutex mu;
  std::condition_variable done;
  std::vector<std::pair<std::string, std::thread::id>> replies;
  // which is copied into the callback because it is a parameter of record and is gone once record
  // returns; the mutex, the condition and the list are shared by reference.
  auto record = [&](std::string which) {
    return [&, which](platform::CommandReply r) {
      std::lock_guard lock(mu);
      replies.emplace_back(which + (r.ok() ? " " + r.value().dump() : " error"), std::this_thread::get_id());
      done.notify_all();
    };
  };
  backend.handlers().invoke("secret_store_set", R"({"name":"tokens","value":"v1"})", record("set"));
  backend.handlers().invoke("secret_store_get", R"({"name":"tokens"})", record("get"));
  backend.handlers().invoke("secret_store_status", "{}", record("status"));
  std::unique_lock lock(mu);
  // The predicate also covers replies that came before the wait began. All three must be in before
  // the list is indexed.
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() == 3; }));
  EXPECT_EQ(replies[0].first, "set null");
  // The get finds "v1" only because the set posted before it has already run, so this checks the
  // order of the work as well as of the replies.
  EXPECT_EQ(replies[1].first, "get \"v1\"");
  EXPECT_EQ(replies[2].first, "status {\"persistent\":false}");
  // A thread id other than the test's own shows that the call did not run its work on the calling
  // thread.
  EXPECT_NE(replies[0].second, std::this_thread::get_id());
  EXPECT_NE(replies[2].second, std::this_thread::get_id());
  secrets::reset_for_testing();
}

// Both failed starts add to the same list, so the expected texts stand in the order of the two
// starts. The first fails while building, the second later, in the setup hook.
TEST_F(AppTest, FatalTexts) {
  FakeBackend cannot_build;
  cannot_build.fail_build_with("no display");
  EXPECT_NE(start(cannot_build), 0);
  FakeBackend cannot_install_menu;
  cannot_install_menu.fail_menu_with("menu refused");
  EXPECT_NE(start(cannot_install_menu), 0);
  const std::vector<std::string> expected{
      "error while building Velmora Dedi: no display",
      "Failed to setup app: error encountered during setup hook: menu refused",
  };
  EXPECT_EQ(fatal, expected);
  // A failed build shows no window.
  EXPECT_EQ(cannot_build.steps(), std::vector<std::string>{"build"});
}

TEST_F(AppTest, CloseHidesAndReopenShowsThenFocusesOnlyWhenNothingIsVisible) {
  FakeBackend backend;
  ASSERT_EQ(start(backend), 0);
  auto fake = backend.fake();

  backend.close_main();
  EXPECT_EQ(fake->window_requests(), (std::vector<WindowRequest>{{"main", WindowAction::Hide}}));
  EXPECT_FALSE(fake->main_visible());

  // Forgets the hide request, so the next check sees only what reopen asks for.
  fake->clear();
  backend.reopen(/*has_visible_windows=*/true);
  EXPECT_TRUE(fake->window_requests().empty());

  backend.reopen(/*has_visible_windows=*/false);
  // The order counts: the window is shown first and focused after.
  EXPECT_EQ(fake->window_requests(),
            (std::vector<WindowRequest>{{"main", WindowAction::Show}, {"main", WindowAction::SetFocus}}));

  fake->clear();
  // With no main window there is nothing to show, so reopening must make no request.
  fake->set_main_window(false);
  backend.reopen(false);
  EXPECT_TRUE(fake->window_requests().empty());
}

TEST_F(AppTest, AboutTellsThePageAndNeverShowsTheWindow) {
  FakeBackend backend;
  ASSERT_EQ(start(backend), 0);
  auto fake = backend.fake();
  // The window is hidden first, so that a menu click showing it would be a real change; clearing
  // then makes an empty list mean that the clicks asked for nothing.
  backend.close_main();
  fake->clear();

  backend.click_menu("about");
  backend.click_menu("preferences");
  backend.click_menu("About");

  auto events = fake->events();
  // Three clicks, one event: only the exact id "about" counts, and "About" with a capital does not
  // match.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, commands::events::kMenuAbout);
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_TRUE(fake->window_requests().empty());

  fake->set_emit_fails(true);
  backend.click_menu("about");  // an event that cannot be sent is dropped quietly
  EXPECT_TRUE(fake->window_requests().empty());
}

}  // namespace
