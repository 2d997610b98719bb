#include "facilities/facilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/app.h"
#include "config/identity.h"
#include "dedi_watcher/state.h"
#include "facilities/registry.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_app.h"

namespace {

using nlohmann::json;
using platform::WindowAction;
using platform::fake::FakeBackend;
using platform::fake::WindowRequest;

// The program as the page sees it: started on the fake shell, called through its invoke handler.
class FacilitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dedi_watcher::reset_state_for_testing();
    ASSERT_EQ(app::start(backend, [](const std::string& m) { FAIL() << m; }), 0);
    ASSERT_TRUE(app::wait_for_startup_questions(std::chrono::seconds(10)));
    fake = backend.fake();
    fake->clear();
  }
  void TearDown() override { dedi_watcher::reset_state_for_testing(); }

  // The reply, which may come from another thread; an unanswered call fails the test.
  platform::CommandReply call(std::string_view name, const json& args = json::object()) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto future = promise->get_future();
    backend.handlers().invoke(name, args.dump(),
                              [promise](platform::CommandReply r) { promise->set_value(r); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " was never answered";
      return Error{"no answer"};
    }
    return future.get();
  }
  std::string error_of(std::string_view name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
    return r.ok() ? "" : r.error();
  }
  json value_of(std::string_view name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : json();
  }

  FakeBackend backend;
  std::shared_ptr<platform::fake::FakeApp> fake;
};

TEST_F(FacilitiesTest, WhatThePageMayNotCallIsRefusedByTheAcl) {
  for (const char* name :
       {"plugin:window|hide", "plugin:window|set_title", "plugin:window|set_size", "plugin:window|maximize",
        "plugin:window|destroy", "plugin:app|app_hide", "plugin:app|app_show",
        "plugin:app|set_dock_visibility", "plugin:notification|remove_listener", "plugin:opener|open_path",
        "plugin:window|Show", "plugin:shell|execute", "plugin:fs|read_file", "plugin:"}) {
    EXPECT_EQ(error_of(name, {{"label", "main"}}), std::string("Command ") + name + " not allowed by ACL");
  }
  EXPECT_TRUE(fake->window_requests().empty()) << "a refused call must not reach the window";
  EXPECT_TRUE(fake->main_visible());
}

TEST_F(FacilitiesTest, EveryGrantedOperationIsAnsweredAndProgramCommandsStillWork) {
  EXPECT_EQ(error_of("window_hide"), "Command window_hide not found");
  EXPECT_EQ(value_of("watcher_poll_now"), json(nullptr));
  // Each granted name has an operation behind it: nothing granted falls through to "not found".
  for (const auto& op : facilities::kOperations) {
    if (!op.granted || op.name.starts_with("plugin:process|")) continue;
    auto r = call(op.name);
    if (!r.ok()) {
      EXPECT_EQ(r.error().find("not allowed by ACL"), std::string::npos) << op.name;
      EXPECT_EQ(r.error().find("not found"), std::string::npos) << op.name;
    }
  }
}

TEST_F(FacilitiesTest, OutboxCallsNameTheirMessageAndPieceWithinBounds) {
  EXPECT_EQ(error_of("plugin:outbox|save", {{"id", "../x"}, {"entry", "{}"}}),
            "invalid args `id` for command `plugin:outbox|save`: expected 1 to 64 letters, digits or -");
  EXPECT_EQ(
      error_of("plugin:outbox|write", {{"id", "e"}, {"index", 100}, {"offset", 0}, {"data", ""}}),
      "invalid args `index` for command `plugin:outbox|write`: expected an attachment number below 100");
  EXPECT_EQ(error_of("plugin:outbox|write", {{"id", "e"}, {"index", 0}, {"offset", -1}, {"data", ""}}),
            "invalid args `offset` for command `plugin:outbox|write`: expected a whole number of bytes");
  EXPECT_EQ(
      error_of("plugin:outbox|write", {{"id", "e"}, {"index", 0}, {"offset", 0}, {"data", "not base64!"}}),
      "invalid args `data` for command `plugin:outbox|write`: expected base64 text");
}

TEST_F(FacilitiesTest, WindowOperationsMapToTheShell) {
  const std::pair<const char*, WindowAction> cases[] = {
      {"plugin:window|show", WindowAction::Show},
      {"plugin:window|unminimize", WindowAction::Unminimize},
      {"plugin:window|minimize", WindowAction::Minimize},
      {"plugin:window|toggle_maximize", WindowAction::ToggleMaximize},
      {"plugin:window|internal_toggle_maximize", WindowAction::ToggleMaximize},
      {"plugin:window|close", WindowAction::Close},
      {"plugin:window|set_focus", WindowAction::SetFocus},
      {"plugin:window|start_dragging", WindowAction::StartDragging},
  };
  for (auto [name, action] : cases) {
    fake->clear();
    EXPECT_EQ(value_of(name), json(nullptr)) << name;
    EXPECT_EQ(fake->window_requests(), (std::vector<WindowRequest>{{"main", action}})) << name;
  }
  fake->clear();
  value_of("plugin:window|request_user_attention", {{"value", 2}});
  value_of("plugin:window|request_user_attention", {{"value", nullptr}});
  EXPECT_EQ(fake->window_requests(),
            (std::vector<WindowRequest>{{"main", WindowAction::RequestUserAttention},
                                        {"main", WindowAction::ClearUserAttention}}));

  EXPECT_EQ(error_of("plugin:window|minimize", {{"label", "other"}}), "window not found: other");
  // The wording of the program's own commands.
  EXPECT_EQ(
      error_of("plugin:window|minimize", {{"label", 3}}),
      "invalid args `label` for command `plugin:window|minimize`: invalid type: integer `3`, expected a "
      "string");
  EXPECT_EQ(error_of("plugin:window|set_overlay_icon"),
            "plugin:window|set_overlay_icon is not supported on this system");

  value_of("plugin:window|set_badge_count", {{"count", 5}});
  value_of("plugin:window|set_badge_count", {{"count", 0}});
  value_of("plugin:window|set_badge_count", json::object());
  EXPECT_EQ(fake->badges(), (std::vector<std::optional<std::int64_t>>{5, std::nullopt, std::nullopt}));
}

TEST_F(FacilitiesTest, WindowReadsReportTheShellsState) {
  platform::WindowInfo info;
  info.title = "Corvane";
  info.theme = "dark";
  info.scale_factor = 2;
  info.inner = {10, 20, 2560, 1720};
  info.outer = {10, 20, 2560, 1720};
  info.maximized = true;
  info.resizable = true;
  fake->set_window_info(info);
  EXPECT_EQ(value_of("plugin:window|title"), "Corvane");
  EXPECT_EQ(value_of("plugin:window|theme"), "dark");
  EXPECT_EQ(value_of("plugin:window|scale_factor"), 2.0);
  EXPECT_EQ(value_of("plugin:window|inner_size"), (json{{"width", 2560}, {"height", 1720}}));
  EXPECT_EQ(value_of("plugin:window|outer_position"), (json{{"x", 10}, {"y", 20}}));
  EXPECT_EQ(value_of("plugin:window|is_maximized"), true);
  EXPECT_EQ(value_of("plugin:window|is_fullscreen"), false);
  EXPECT_EQ(value_of("plugin:window|is_visible"), true);
  EXPECT_EQ(value_of("plugin:window|get_all_windows"), json::array({"main"}));
  EXPECT_EQ(value_of("plugin:webview|webview_size"), (json{{"width", 2560}, {"height", 1720}}));
  EXPECT_EQ(value_of("plugin:window|activity_name"), json(nullptr));

  platform::DisplayInfo display;
  display.monitors = {{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, false},
                      {"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 2, true}};
  display.window_monitor = 1;
  display.cursor = std::pair{2000, 100};
  fake->set_display_info(display);
  EXPECT_EQ(value_of("plugin:window|current_monitor")["name"], "right");
  EXPECT_EQ(value_of("plugin:window|primary_monitor")["scaleFactor"], 2.0);
  EXPECT_EQ(value_of("plugin:window|available_monitors").size(), 2u);
  EXPECT_EQ(value_of("plugin:window|monitor_from_point", {{"x", 100}, {"y", 100}})["name"], "left");
  EXPECT_EQ(value_of("plugin:window|monitor_from_point", {{"x", -5}, {"y", 100}}), json(nullptr));
  EXPECT_EQ(value_of("plugin:window|cursor_position"), (json{{"x", 2000}, {"y", 100}}));
  EXPECT_EQ(value_of("plugin:window|current_monitor")["workArea"]["size"],
            (json{{"width", 2560}, {"height", 1400}}));
}

TEST_F(FacilitiesTest, TheOpenerOpensItsScopeWithTheDesktopsHandlerAndRefusesTheRest) {
  for (const char* url : {"mailto:ada@corvane.test", "tel:+995555", "https://corvane.ge/help"}) {
    EXPECT_EQ(value_of("plugin:opener|open_url", {{"url", url}}), json(nullptr)) << url;
  }
  EXPECT_EQ(fake->opened_uris(),
            (std::vector<std::string>{"mailto:ada@corvane.test", "tel:+995555", "https://corvane.ge/help"}));
  // A mail address reaches the mail program with its mail fields only.
  EXPECT_EQ(
      value_of("plugin:opener|open_url", {{"url", "mailto:ada@corvane.test?attach=/etc/passwd&subject=Hi"}}),
      json(nullptr));
  EXPECT_EQ(fake->opened_uris().back(), "mailto:ada@corvane.test?subject=Hi");
  for (const char* url : {"file:///etc/passwd", "x-apple.systempreferences:com.apple.preference.security",
                          "javascript:alert(1)"}) {
    EXPECT_EQ(error_of("plugin:opener|open_url", {{"url", url}}),
              std::string("Not allowed to open url ") + url);
  }
  // Allowed, but nothing on this desktop opens it: a failure, not a success.
  const char* settings = "x-apple.systempreferences:com.apple.preference.notifications";
  EXPECT_FALSE(error_of("plugin:opener|open_url", {{"url", settings}}).empty());
  fake->set_uri_handlers({"x-apple.systempreferences"});
  EXPECT_EQ(value_of("plugin:opener|open_url", {{"url", settings}}), json(nullptr));
  EXPECT_EQ(fake->opened_uris().back(), settings);

  EXPECT_EQ(error_of("plugin:opener|open_url"),
            "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url missing "
            "required key url");
  EXPECT_EQ(value_of("plugin:opener|reveal_item_in_dir", {{"path", "/tmp/a.eml"}}), json(nullptr));
  EXPECT_EQ(fake->revealed_items(), std::vector<std::string>{"/tmp/a.eml"});
  EXPECT_FALSE(error_of("plugin:opener|reveal_item_in_dir", {{"path", "a.eml"}}).empty());
}

TEST_F(FacilitiesTest, ProcessControlAnswersThenAsksTheShell) {
  EXPECT_EQ(value_of("plugin:process|exit", {{"code", 3}}), json(nullptr));
  EXPECT_EQ(value_of("plugin:process|exit"), json(nullptr));
  EXPECT_EQ(value_of("plugin:process|restart"), json(nullptr));
  EXPECT_EQ(fake->exit_requests(), (std::vector<int>{3, 0}));
  EXPECT_EQ(fake->restart_requests(), 1);
  EXPECT_FALSE(error_of("plugin:process|exit", {{"code", "3"}}).empty());
}

TEST_F(FacilitiesTest, ApplicationInformationEventsUpdaterAndDeveloperTools) {
  EXPECT_EQ(value_of("plugin:app|version"), config::kVersion);
  EXPECT_EQ(value_of("plugin:app|name"), "Corvane");
  EXPECT_EQ(value_of("plugin:app|identifier"), config::kIdentifier);
  EXPECT_EQ(value_of("plugin:app|supports_multiple_windows"), false);

  value_of("plugin:event|emit", {{"event", "velmora:custom"}, {"payload", {{"a", 1}}}});
  value_of("plugin:event|emit_to", {{"target", "main"}, {"event", "velmora:to-main"}});
  value_of("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "velmora:nowhere"}});
  auto events = fake->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "velmora:custom");
  EXPECT_EQ(events[0].payload, (json{{"a", 1}}));
  EXPECT_EQ(events[1].name, "velmora:to-main");
  EXPECT_FALSE(error_of("plugin:event|emit", {{"event", "bad name"}}).empty());

  // The updater's operations need an offer that a check answered.
  for (const char* name :
       {"plugin:updater|download", "plugin:updater|install", "plugin:updater|download_and_install"}) {
    EXPECT_EQ(error_of(name, {{"rid", 99}}), "There is no update 99; check for updates again");
  }

  value_of("plugin:webview|internal_toggle_devtools");
  EXPECT_EQ(fake->devtools_toggles(), 1);
  fake->set_devtools_available(false);
  EXPECT_FALSE(error_of("plugin:webview|internal_toggle_devtools").empty());

  // Without a notification service: nothing granted, and showing fails with the bridge's text.
  EXPECT_EQ(value_of("plugin:notification|is_permission_granted"), false);
  EXPECT_EQ(value_of("plugin:notification|permission_state"), "denied");
  EXPECT_EQ(error_of("plugin:notification|notify", {{"title", "t"}, {"body", "b"}}),
            macos_notifications::kUnavailableText);
  EXPECT_EQ(
      error_of("plugin:notification|notify", {{"title", "t"}}),
      "invalid args `body` for command `plugin:notification|notify`: command plugin:notification|notify "
      "missing required key body");

  EXPECT_EQ(error_of("plugin:window|minimize", json::array()),
            "invalid args for command `plugin:window|minimize`: expected an object");
}

TEST_F(FacilitiesTest, ThePagesSpellingLanguagesReachTheShellOnlyWhenTheyArePlainTags) {
  const char* kName = "plugin:webview|set_spell_checking_languages";
  const std::vector<std::vector<std::string>> accepted = {
      {"ru"},
      {"en-GB", "kk_KZ.UTF-8", "sr_RS@latin"},
      {},
      {"a", "b", "c", "d", "e", "f", "g", std::string(35, 'x')},
  };
  for (const auto& languages : accepted) {
    EXPECT_EQ(value_of(kName, {{"languages", languages}}), json(nullptr)) << json(languages).dump();
  }
  EXPECT_EQ(fake->spelling_requests(), accepted);

  const std::string why = "invalid args `languages` for command `" + std::string(kName) + "`: ";
  const std::pair<json, std::string> refused[] = {
      {json::object(), "invalid args `languages` for command `" + std::string(kName) + "`: command " + kName +
                           " missing required key languages"},
      {{{"languages", "ru"}}, ""},
      {{{"languages", json::array({"ru", 7})}}, ""},
      {{{"languages", json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i"})}},
       why + "expected at most 8 language tags"},
      {{{"languages", json::array({std::string(36, 'x')})}},
       why + "expected language tags of letters, digits and _ @ . - (at most 35 each)"},
      {{{"languages", json::array({""})}}, ""},
      {{{"languages", json::array({"en US"})}}, ""},
      {{{"languages", json::array({"../ru"})}}, ""},
      {{{"languages", json::array({"ru\n"})}}, ""},
      {{{"languages", json::array({"ру"})}}, ""},
  };
  for (const auto& [args, text] : refused) {
    std::string error = error_of(kName, args);
    EXPECT_EQ(error.rfind(why, 0), 0u) << args.dump() << ": " << error;
    if (!text.empty()) {
      EXPECT_EQ(error, text) << args.dump();
    }
  }
  EXPECT_EQ(fake->spelling_requests(), accepted) << "a refused call must not reach the shell";
}

TEST_F(FacilitiesTest, PathOperations) {
  const std::tuple<const char*, json, json> cases[] = {
      {"plugin:path|join", {{"paths", {"/a", "b/", "../c", "d.txt"}}}, "/a/c/d.txt"},
      {"plugin:path|join", {{"paths", {"a", "", "b"}}}, "a/b"},
      {"plugin:path|normalize", {{"path", "/a/./b/../c/"}}, "/a/c"},
      {"plugin:path|normalize", {{"path", ""}}, "."},
      {"plugin:path|dirname", {{"path", "/a/b/c.eml"}}, "/a/b"},
      {"plugin:path|dirname", {{"path", "c.eml"}}, "."},
      {"plugin:path|dirname", {{"path", "/c.eml"}}, "/"},
      {"plugin:path|basename", {{"path", "/a/b/c.eml"}}, "c.eml"},
      {"plugin:path|basename", {{"path", "/a/b/c.eml"}, {"ext", ".eml"}}, "c"},
      {"plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"plugin:path|extname", {{"path", "/a/.hidden"}}, ""},
      {"plugin:path|is_absolute", {{"path", "/a"}}, true},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, false},
      {"plugin:path|resolve", {{"paths", {"/x", "y", "/z", "w"}}}, "/z/w"},
  };
  for (const auto& [name, args, expected] : cases) EXPECT_EQ(value_of(name, args), expected) << name << args;
  auto data = value_of("plugin:path|resolve_directory", {{"directory", "appData"}});
  ASSERT_TRUE(data.is_string());
  EXPECT_TRUE(data.get<std::string>().ends_with(std::string("/") + config::kDataDirName)) << data;
  EXPECT_EQ(value_of("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "x/y"}}),
            data.get<std::string>() + "/x/y");
  EXPECT_EQ(error_of("plugin:path|resolve_directory", {{"directory", "nowhere"}}),
            "invalid args `directory` for command `plugin:path|resolve_directory`: unknown folder nowhere");
}

TEST_F(FacilitiesTest, HttpRequestsOutsideTheTenantsAreRefusedWithTheScopeText) {
  for (const char* url :
       {"https://evil.example/api/dedi/folders", "http://127.0.0.1:1/api", "file:///etc/passwd"}) {
    EXPECT_EQ(error_of("plugin:http|fetch", {{"url", url}}),
              std::string("url not allowed on the configured scope: ") + url);
  }
  EXPECT_EQ(error_of("plugin:http|fetch_send", {{"id", 999}}), "no request 999");
}

}  // namespace
