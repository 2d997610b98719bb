/*
 * Tests how the desktop's notification settings application is found and started, from the search
 * of the path up to the dispatched command. The fixture builds small shell scripts in a temporary
 * folder and installs the real settings service; one test starts such a script and reads back the
 * arguments it recorded. The last test uses a fake service instead. The installed service, PATH
 * and XDG_CURRENT_DESKTOP are shared by the whole process, so they are put back after use.
 */
#include "commands/notification_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "app/dispatch.h"
#include "platform/fake/fake_services.h"
#include "platform/gtk/xdg_notification_settings.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own, removed afterwards, with helpers to put programs in it.
class SettingsAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmora-settings-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the pattern holds the real folder
    // name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    saved_path = env("PATH");
    saved_desktop = env("XDG_CURRENT_DESKTOP");
    commands::set_notification_settings(std::make_shared<platform::gtk::XdgNotificationSettings>());
  }
  void TearDown() override {
    // Clears the service for the whole process; the last test starts by expecting that none is
    // installed.
    commands::set_notification_settings(nullptr);
    restore("PATH", saved_path);
    restore("XDG_CURRENT_DESKTOP", saved_desktop);
    fs::remove_all(root);
  }

  // Keeps an unset variable apart from an empty one, so that restore can unset it again instead of
  // leaving it empty.
  static std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string dir(const std::string& name) {
    fs::create_directories(root / name);
    return (root / name).string();
  }
  // The stream is a temporary, closed at the end of its statement. The script is thus fully
  // written and no longer open for writing when it gets its permissions and is run.
  std::string program(const std::string& folder, const std::string& name, const std::string& script,
                      fs::perms perms = fs::perms::owner_all) {
    auto path = fs::path(dir(folder)) / name;
    std::ofstream(path) << script;
    fs::permissions(path, perms);
    return path.string();
  }

  fs::path root;
  std::optional<std::string> saved_path;
  std::optional<std::string> saved_desktop;
};

TEST_F(SettingsAppTest, OnlyExecutableFilesInAbsoluteFoldersOfThePathAreFound) {
  const std::string script = "#!/bin/sh\nexit 0\n";
  std::string runnable = program("bin", "gnome-control-center", script);
  program("plain", "gnome-control-center", script, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(fs::path(dir("folder")) / "gnome-control-center");
  program("here", "systemsettings", script);

  const std::string plain = (root / "plain").string();
  const std::string folder = (root / "folder").string();
  const std::string bin = (root / "bin").string();
  // The first folder has the file without execute permission and the second has a directory of
  // that name, so both are passed over. The trailing slash on the third must not show up doubled
  // in the result.
  EXPECT_EQ(platform::gtk::find_program("gnome-control-center", plain + ":" + folder + ":" + bin + "/"),
            runnable);
  EXPECT_EQ(platform::gtk::find_program("gnome-control-center", plain + "::" + folder), std::nullopt);
  EXPECT_EQ(platform::gtk::find_program("gnome-control-center", ""), std::nullopt);

  // A relative entry (or an empty one, which means the same) never lets the working folder supply it.
  auto cwd = fs::current_path();
  // The working folder now holds a runnable systemsettings, so accepting "." or an empty entry
  // would find it. The old folder is restored before TearDown removes this one.
  fs::current_path(root / "here");
  EXPECT_EQ(platform::gtk::find_program("systemsettings", ".:here::"), std::nullopt);
  fs::current_path(cwd);
}

// The desktop is matched without regard to case and within a colon-separated list, as "kde" and
// "ubuntu:GNOME" show. XFCE matches neither application and gets the first in the list, and GNOME
// with only systemsettings installed falls back to that.
TEST_F(SettingsAppTest, TheRunningDesktopsApplicationComesFirstThenTheListsOrder) {
  const std::string script = "#!/bin/sh\nexit 0\n";
  std::string gnome = program("both", "gnome-control-center", script);
  std::string kde = program("both", "systemsettings", script);
  std::string kde_only = program("kde", "systemsettings", script);
  const std::string both = (root / "both").string();
  const std::string kde_dir = (root / "kde").string();

  struct Case {
    const char* desktop;
    std::string path;
    std::vector<std::string> command;
  } cases[] = {
      {"", both, {gnome, "notifications"}},
      {"KDE", both, {kde, "kcm_notifications"}},
      {"ubuntu:GNOME", both, {gnome, "notifications"}},
      {"kde", both, {kde, "kcm_notifications"}},
      {"XFCE", both, {gnome, "notifications"}},
      {"GNOME", kde_dir, {kde_only, "kcm_notifications"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + " on " + c.path);
    auto command = platform::gtk::notification_settings_command(c.path, c.desktop);
    ASSERT_TRUE(command.ok()) << command.error();
    EXPECT_EQ(*command, c.command);
  }
  // The message names the applications in the order they were tried, so for KDE systemsettings
  // comes first.
  auto none = platform::gtk::notification_settings_command(dir("empty"), "KDE");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(
      none.error(),
      "no notification settings application was found (looked for systemsettings, gnome-control-center)");
}

TEST_F(SettingsAppTest, TheCommandStartsTheFoundApplicationWithItsPanelAndWithoutAShell) {
  // The script writes to a ".part" file and renames it, so once the record exists it is complete.
  // It calls /bin/mv by its full path because PATH is cut down to the test's folder.
  const auto record = root / "started.txt";
  // The program writes how it was started, one argument a line.
  program("bin", "systemsettings",
          "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.string() + ".part'\n/bin/mv '" +
              record.string() + ".part' '" + record.string() + "'\n");
  ::setenv("PATH", (root / "bin").string().c_str(), 1);
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);

  auto reply = app::dispatch("open_notification_settings", "{}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The reply does not wait for the program to finish, so the record is polled for, up to 100
  // times 50 ms, or about five seconds.
  for (int i = 0; i < 100 && !fs::exists(record); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(record));
  std::ifstream in(record);
  std::string zero, panel, rest;
  std::getline(in, zero);
  std::getline(in, panel);
  EXPECT_EQ(zero, (root / "bin" / "systemsettings").string());
  EXPECT_EQ(panel, "kcm_notifications");
  // A third line would mean that an extra argument was passed.
  EXPECT_FALSE(std::getline(in, rest));

  // Nothing to start: an error the page turns into its own text, never a success.
  ::setenv("PATH", dir("empty").c_str(), 1);
  auto missing = app::dispatch("open_notification_settings", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no notification settings application was found"), std::string::npos);
}

// The command as the portable code sees it: whatever the desktop's settings answer, passed on.
TEST(NotificationSettingsCommandTest, AnswersWhatTheDesktopsSettingsSay) {
  EXPECT_EQ(app::dispatch("open_notification_settings", "{}").error(),
            "no notification settings application was found on this platform");

  auto settings = std::make_shared<platform::fake::FakeNotificationSettings>();
  commands::set_notification_settings(settings);
  EXPECT_TRUE(app::dispatch("open_notification_settings", "{}").ok());
  settings->fail_with("no notification settings application was found (looked for x)");
  auto refused = app::dispatch("open_notification_settings", "{}");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "no notification settings application was found (looked for x)");
  // The refused attempt counts as well: one success and one failure make two.
  EXPECT_EQ(settings->opened(), 2);
  commands::set_notification_settings(nullptr);
}

}  // namespace
