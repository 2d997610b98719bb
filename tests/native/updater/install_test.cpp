#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& p, const std::string& bytes, fs::perms mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    program = dir / "velmora-dedi";
    write_file(program, old_bytes, fs::perms(0755));
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  fs::path dir;
  fs::path program;
  const std::string old_bytes = std::string(
                                    "\x7f"
                                    "ELF old program",
                                    16) +
                                std::string(5000, 'o');
  const std::string new_bytes = std::string(
                                    "\x7f"
                                    "ELF new program",
                                    16) +
                                std::string(9000, 'n');
};

TEST_F(UpdaterInstall, ReplacesTheFileWholeAndKeepsItsMode) {
  // The running program holds its file open; it must go on reading the old one.
  int running = ::open(program.c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  ASSERT_TRUE(updater::can_replace(program));
  auto done = updater::replace_executable(program, new_bytes);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(program), new_bytes);
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"}) << "nothing left beside it";
  std::string seen(old_bytes.size(), '\0');
  EXPECT_EQ(::pread(running, seen.data(), seen.size(), 0), static_cast<ssize_t>(old_bytes.size()));
  EXPECT_EQ(seen, old_bytes);
  ::close(running);
}

TEST_F(UpdaterInstall, WhatCannotBeReplacedStaysAsItWas) {
  fs::create_directory(dir / "a-folder");
  const struct {
    const char* name;
    fs::path target;
  } cases[] = {
      {"missing", dir / "missing"},
      {"a folder", dir / "a-folder"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(updater::can_replace(c.target)) << c.name;
    auto done = updater::replace_executable(c.target, new_bytes);
    EXPECT_FALSE(done.ok()) << c.name;
    if (!done.ok()) {
      EXPECT_TRUE(done.error().starts_with("The update could not be installed: ")) << done.error();
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "a-folder"));
  EXPECT_EQ(read_file(program), old_bytes);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a-folder", "velmora-dedi"}));
}

// A copy installed for the whole system: its folder belongs to another user and cannot be
// written. Run as an ordinary user (the tests may run as root, who could write anywhere).
TEST_F(UpdaterInstall, AFolderThisUserCannotWriteIsLeftAlone) {
  fs::permissions(dir, fs::perms(0555));  // only its owner (root) could still write here
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    if (::geteuid() == 0) ::_exit(11);
    if (updater::can_replace(program)) ::_exit(12);
    auto done = updater::replace_executable(program, new_bytes);
    if (done.ok()) ::_exit(13);
    if (done.error().find("nothing can be written beside") == std::string::npos) ::_exit(14);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not become another user, 12: thought replaceable, "
                                       "13: replaced, 14: another error";
  EXPECT_EQ(read_file(program), old_bytes);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"});
}

}  // namespace
