// The login entry in a folder of the test's own: written and removed by the switch, and its state
// read from the file as the desktop reads it.
#include "platform/gtk/xdg_autostart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

using platform::gtk::XdgAutostart;
using platform::gtk::XdgAutostartOptions;

// A file that cannot be opened reads as an empty string, so a check that some text is absent would
// also pass on a missing file.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  // Clears the folder above `dir` too, so each test starts with neither in place and the switch
  // has to create both.
  void SetUp() override { std::filesystem::remove_all(dir.parent_path()); }
  void TearDown() override { std::filesystem::remove_all(dir.parent_path()); }

  XdgAutostart entry(std::string executable = "/usr/bin/velmora-dedi") {
    return XdgAutostart(XdgAutostartOptions{dir, "dev.velmora.Dedi.desktop", "Corvane",
                                            "Velmora Dedi desktop client", "dev.velmora.Dedi",
                                            std::move(executable)});
  }
  // Opening truncates, so each call replaces the whole entry. The stream does not create folders;
  // `dir` must exist first.
  void write(const std::string& text) {
    std::ofstream out(dir / "dev.velmora.Dedi.desktop");
    out << text;
  }

  // The process id keeps test processes that run at the same time out of each other's folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("velmora-autostart-" + std::to_string(::getpid())) / "config" / "autostart";
};

TEST_F(XdgAutostartTest, TheSwitchWritesAndRemovesAnEntryThatStartsHidden) {
  auto login = entry();
  // A missing file is a plain "off", not an error.
  EXPECT_EQ(login.enabled().value(), false);
  ASSERT_TRUE(login.set_enabled(true).ok());
  EXPECT_EQ(login.enabled().value(), true);
  const std::string text = read_file(login.path());
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=Corvane\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Exec=/usr/bin/velmora-dedi --hidden\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Icon=dev.velmora.Dedi\n"), std::string::npos) << text;

  ASSERT_TRUE(login.set_enabled(false).ok());
  EXPECT_FALSE(std::filesystem::exists(login.path()));
  EXPECT_EQ(login.enabled().value(), false);
  EXPECT_TRUE(login.set_enabled(false).ok()) << "switching off twice is no failure";
}

TEST_F(XdgAutostartTest, TheStateIsTheEntrysAsTheDesktopReadsIt) {
  auto login = entry();
  std::filesystem::create_directories(dir);
  // One entry is on. The others are off for different reasons: hidden, disabled by GNOME's key,
  // nothing to run, and no entry group at all.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=velmora-dedi --hidden\n", true},
      {"[Desktop Entry]\nType=Application\nExec=velmora-dedi --hidden\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=velmora-dedi\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nType=Application\n", false},
      {"not a desktop entry", false},
  };
  for (const auto& [text, on] : cases) {
    write(text);
    EXPECT_EQ(login.enabled().value(), on) << text;
  }
  // Switched on again, the entry is the program's own once more.
  ASSERT_TRUE(login.set_enabled(true).ok());
  EXPECT_EQ(login.enabled().value(), true);
  // The search is case-sensitive: it would find a `Hidden=` key but not the `--hidden` in the Exec
  // line. The check above has already shown that the file is there.
  EXPECT_EQ(read_file(login.path()).find("Hidden"), std::string::npos);
}

TEST_F(XdgAutostartTest, ThePathIsQuotedAsDesktopEntriesRequire) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/velmora/velmora-dedi", "/opt/velmora/velmora-dedi --hidden"},
      {"/home/ada/My Apps/velmora-dedi", "\"/home/ada/My Apps/velmora-dedi\" --hidden"},
      {"/home/ada/a\"b$c`d\\e/velmora-dedi", "\"/home/ada/a\\\"b\\$c\\`d\\\\e/velmora-dedi\" --hidden"},
      {"/home/ada/100%/velmora-dedi", "\"/home/ada/100%%/velmora-dedi\" --hidden"},
  };
  // A plain path stays bare, while a space is enough to bring quotes. Inside them a quote, dollar
  // sign, backtick or backslash gets a backslash before it, and a percent sign is doubled, so
  // `100%` becomes `100%%`.
  for (const auto& [path, exec] : cases) EXPECT_EQ(platform::gtk::autostart_exec(path), exec) << path;

  // In the file itself, each backslash is escaped once more, as key files escape them.
  auto login = entry("/home/ada/x\\y/velmora-dedi");
  ASSERT_TRUE(login.set_enabled(true).ok());
  // One backslash in the path becomes two by the quoting and four by the key file's escaping; the
  // C++ literal doubles those to eight.
  EXPECT_NE(read_file(login.path()).find("Exec=\"/home/ada/x\\\\\\\\y/velmora-dedi\" --hidden\n"),
            std::string::npos)
      << read_file(login.path());
}

TEST_F(XdgAutostartTest, AFolderThatCannotBeWrittenIsAnError) {
  // Only the parent is created, which leaves the name `dir` free for the blocking file.
  std::filesystem::create_directories(dir.parent_path());
  { std::ofstream blocker(dir); }  // a file where the folder should be
  auto login = entry();
  auto r = login.set_enabled(true);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(dir.string()), std::string::npos) << r.error();
  // The folder is still blocked at this point, so getting this message shows that the program's
  // path is checked before the folder is touched.
  EXPECT_EQ(entry("").set_enabled(true).error(), "the program's own path is not known");
}

}  // namespace
