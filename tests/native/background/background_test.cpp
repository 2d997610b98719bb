// Living in the background, portable side: the page's texts, the status item's choices, starting at
// login through the page's facility, the one-time note on closing, and the background permission.
#include "background/background.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "app/app.h"
#include "dedi_watcher/state.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_app.h"
#include "platform/fake/fake_background.h"
#include "platform/fake/fake_notification_center.h"

namespace {

using nlohmann::json;
using platform::StatusAction;
using platform::fake::FakeAutostart;
using platform::fake::FakeBackend;
using platform::fake::FakeBackgroundPermission;
using platform::fake::FakeNotificationCenter;
using platform::fake::FakeStatusItem;

// A complete, valid set of texts. Tests change one entry in a copy, so a refusal can be put down
// to that entry.
json page_texts() {
  return {{"showWindow", "Показать Corvane"},
          {"checkMail", "Проверить почту"},
          {"quit", "Выйти"},
          {"unread", "Непрочитанных: {count}"},
          {"noUnread", "Нет непрочитанных"},
          {"noteTitle", "Corvane работает"},
          {"noteBody", "Закройте через меню."},
          {"backgroundReason", "Проверяет почту."}};
}

TEST(BackgroundTexts, ThePagesTextsAreReadAndBadOnesRefusedWithTheReason) {
  auto good = background::parse_texts(page_texts());
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->status.show_window, "Показать Corvane");
  EXPECT_EQ(good->status.unread, "Непрочитанных: {count}");
  EXPECT_EQ(good->note_body, "Закройте через меню.");
  EXPECT_EQ(good->background_reason, "Проверяет почту.");

  // A null value removes the key instead of storing null, which lets one helper build both the
  // missing-key and the wrong-value cases.
  auto with = [](const char* key, json value) {
    json t = page_texts();
    if (value.is_null()) {
      t.erase(key);
    } else {
      t[key] = value;
    }
    return t;
  };
  // The 401-byte text is one over the limit and the empty one is one under the minimum. The limit
  // counts bytes, so a Cyrillic letter in UTF-8 uses two of them.
  const std::pair<json, std::string> bad[] = {
      {json::array(), "expected a map"},
      {with("quit", nullptr), "expected a text `quit`"},
      {with("checkMail", 3), "expected a text `checkMail`"},
      {with("noteTitle", ""), "`noteTitle` must hold 1 to 400 bytes"},
      {with("noteBody", std::string(401, 'x')), "`noteBody` must hold 1 to 400 bytes"},
      {with("unread", "unread"), "`unread` must hold {count}"},
  };
  for (const auto& [value, why] : bad) {
    auto r = background::parse_texts(value);
    ASSERT_FALSE(r.ok()) << value.dump();
    // The reason is searched for inside the message, so text around it may change without breaking
    // this.
    EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
  }
}

// The program on the fake shell with the fake status item, login entry and permission.
class BackgroundTest : public ::testing::Test {
 protected:
  // The order matters: old global state is dropped first, then the fakes are installed, and the
  // program starts last so that it finds them in place.
  void SetUp() override {
    background::reset_for_testing();
    background::set_note_inline_for_testing(true);
    macos_notifications::reset_for_testing();
    dedi_watcher::reset_state_for_testing();
    // The process id and test name keep tests running in parallel apart. The directory is removed
    // and not created again here, so recording the note has to create it.
    marker = std::filesystem::temp_directory_path() /
             ("velmora-note-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
             "background-note-shown";
    std::filesystem::remove_all(marker.parent_path());
    center = std::make_shared<FakeNotificationCenter>();
    macos_notifications::set_center(center);
    configure();
    ASSERT_EQ(app::start(backend, [](const std::string& m) { FAIL() << m; }), 0);
    // Start-up must have finished asking its questions before the record is cleared, or a late one
    // could land in a test's own results.
    ASSERT_TRUE(app::wait_for_startup_questions(std::chrono::seconds(10)));
    fake = backend.fake();
    // Cleared so that tests count only what happens after start-up, such as the single quit
    // request expected from the item.
    fake->clear();
  }
  // GoogleTest also runs this after a failed assertion in the test body, so the global state does
  // not carry over into the next test.
  void TearDown() override {
    background::reset_for_testing();
    background::set_note_inline_for_testing(false);
    macos_notifications::reset_for_testing();
    dedi_watcher::reset_state_for_testing();
    std::filesystem::remove_all(marker.parent_path());
  }

  // Separate from SetUp because a test calls it again after a reset to act as the program's next
  // run, with the same fakes and the same marker path.
  void configure() {
    background::Platform p;
    p.status_item = item;
    p.autostart = login;
    p.permission = permission;
    p.note_marker = marker;
    background::set_platform(p);
  }

  // Goes through the backend's invoke handler, as a page command does, and turns the callback into
  // a plain return value. The promise is shared with the callback, so a reply that arrives after
  // the ten-second limit still has a live promise to write to.
  platform::CommandReply call(std::string_view name, const json& args = json::object()) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto future = promise->get_future();
    backend.handlers().invoke(name, args.dump(),
                              [promise](platform::CommandReply r) { promise->set_value(r); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return Error{"no answer"};
    return future.get();
  }

  std::vector<std::string> note_titles() const {
    std::vector<std::string> out;
    for (const auto& n : center->shown()) out.push_back(n.title);
    return out;
  }

  std::filesystem::path marker;
  std::shared_ptr<FakeNotificationCenter> center;
  // The test and the background code hold the same object, so a test can act as the desktop on one
  // side and read what the program did on the other.
  std::shared_ptr<FakeStatusItem> item = std::make_shared<FakeStatusItem>();
  std::shared_ptr<FakeAutostart> login = std::make_shared<FakeAutostart>();
  std::shared_ptr<FakeBackgroundPermission> permission = std::make_shared<FakeBackgroundPermission>();
  FakeBackend backend;
  // Set once the program has started, since it is taken from the backend at that point.
  std::shared_ptr<platform::fake::FakeApp> fake;
};

TEST_F(BackgroundTest, TheItemStartsInEnglishAndTakesThePagesTextsAndPermissionIsAskedOnce) {
  EXPECT_TRUE(item->started());
  ASSERT_TRUE(item->texts().has_value());
  EXPECT_EQ(item->texts()->show_window, "Show Corvane");
  EXPECT_EQ(item->texts()->quit, "Quit");
  EXPECT_TRUE(permission->reasons().empty()) << "asked before the page's language was known";

  ASSERT_TRUE(call("plugin:background|set_texts", {{"texts", page_texts()}}).ok());
  EXPECT_EQ(item->texts()->show_window, "Показать Corvane");
  EXPECT_EQ(item->texts()->no_unread, "Нет непрочитанных");
  json english = page_texts();
  english["showWindow"] = "Show Corvane";
  ASSERT_TRUE(call("plugin:background|set_texts", {{"texts", english}}).ok());
  EXPECT_EQ(item->texts()->show_window, "Show Corvane");
  // Two accepted calls leave one entry, so the second did not ask again. The reason is the one
  // from the first call's texts.
  EXPECT_EQ(permission->reasons(), std::vector<std::string>{"Проверяет почту."});

  auto refused = call("plugin:background|set_texts", {{"texts", {{"quit", "Выйти"}}}});
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 tests for a prefix; what follows is the reason given by the text parser.
  EXPECT_EQ(refused.error().rfind("invalid args `texts` for command `plugin:background|set_texts`: ", 0), 0u)
      << refused.error();
  EXPECT_EQ(item->texts()->show_window, "Show Corvane") << "a refused call changes nothing";
}

TEST_F(BackgroundTest, EachChoiceOfTheItemActs) {
  item->choose(StatusAction::ShowWindow, "token-7");
  // The token handed over with the choice must reach the window activation unchanged.
  EXPECT_EQ(fake->activation_tokens(), std::vector<std::string>{"token-7"});
  EXPECT_TRUE(fake->exit_requests().empty());

  // Cleared first, so that the flag seen afterwards comes from this choice.
  dedi_watcher::POLL_NOW.store(false);
  item->choose(StatusAction::CheckMail);
  EXPECT_TRUE(dedi_watcher::POLL_NOW.load());
  EXPECT_EQ(fake->activation_tokens().size(), 1u) << "checking mail leaves the window alone";

  item->choose(StatusAction::Quit);
  EXPECT_EQ(fake->quit_requests(), 1) << "the page is told first, as with the menu's Quit";
  EXPECT_TRUE(fake->exit_requests().empty());
}

TEST_F(BackgroundTest, StartAtLoginFollowsTheEntrysRealState) {
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), json(false));
  ASSERT_TRUE(call("plugin:autostart|enable").ok());
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), json(true));
  // The state changes without the program taking part, so an answer remembered from the enable
  // call would be wrong here.
  login->set_state(false);  // removed by hand
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), json(false));
  ASSERT_TRUE(call("plugin:autostart|enable").ok());
  ASSERT_TRUE(call("plugin:autostart|disable").ok());
  EXPECT_EQ(call("plugin:autostart|is_enabled").value(), json(false));

  // All three commands must pass the entry's error on word for word, including the query, which
  // may not answer false instead.
  login->fail_with("could not write the login entry /x: Permission denied");
  for (const char* name :
       {"plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable"}) {
    auto r = call(name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "could not write the login entry /x: Permission denied");
  }

  background::reset_for_testing();
  // An empty platform has no login facility, which gives a fixed error and not a silent success.
  background::set_platform({});
  auto none = call("plugin:autostart|enable");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "starting at login is not supported on this system");
}

TEST_F(BackgroundTest, WithoutAPanelTheFirstCloseTellsOnceForGood) {
  // Nothing has marked the item as shown, so closing the window would leave no visible sign of the
  // program; this is the case the note is for.
  backend.close_main();
  EXPECT_EQ(note_titles(), std::vector<std::string>{"Corvane is still running"});
  EXPECT_NE(center->shown()[0].body.find("Ctrl+Q"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(marker));
  backend.reopen(false);
  backend.close_main();
  EXPECT_EQ(note_titles().size(), 1u);

  // The next run finds it recorded.
  background::reset_for_testing();
  // The reset drops what the program remembers in memory, so the marker file is what keeps the
  // second run silent. The center still holds the first note, hence the count stays at 1.
  configure();
  backend.close_main();
  EXPECT_EQ(note_titles().size(), 1u);
}

TEST_F(BackgroundTest, TheNoteIsInThePagesLanguageAndNotShownWhileAPanelShowsTheItem) {
  item->set_shown(true);
  backend.close_main();
  EXPECT_TRUE(note_titles().empty());
  // Not writing the marker matters: the note has not been given yet, so a later close without a
  // panel must still give it, as the next lines check.
  EXPECT_FALSE(std::filesystem::exists(marker));

  item->set_shown(false);
  ASSERT_TRUE(call("plugin:background|set_texts", {{"texts", page_texts()}}).ok());
  backend.close_main();
  EXPECT_EQ(note_titles(), std::vector<std::string>{"Corvane работает"});
}

TEST_F(BackgroundTest, ANoteThatCouldNotBeShownIsTriedAgainAtTheNextClose) {
  center->set_delivery_error("the server refused it");
  backend.close_main();
  // The marker is written after a successful delivery. Writing it before would lose the note for
  // good when the delivery fails.
  EXPECT_FALSE(std::filesystem::exists(marker));
  center->set_delivery_error(std::nullopt);
  backend.close_main();
  // The refused attempt is not listed among the shown notes, so the count is 1 after two closes.
  EXPECT_EQ(note_titles().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
