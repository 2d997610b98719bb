/*
 * Tests how an update takes the program's place on disk, using real files in a temporary folder.
 * The fixture creates a fresh folder with an old program for each test and removes it afterwards.
 * The tests replace that program in one call or through a staged file, then compare bytes, modes
 * and the folder's full listing, so a stray file counts as a failure. Others cover refusals, which
 * copies may update themselves, and the cleanup after an interrupted install.
 */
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

// A file that cannot be opened reads as an empty string, so a missing program shows up as a
// mismatch in the comparisons.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of its statement, so the bytes are on file before the
// mode changes. Setting the mode explicitly keeps the umask out of it.
void write_file(const fs::path& p, const std::string& bytes, fs::perms mode) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, mode);
}

// Hidden files are included, which is how a forgotten ".velmora-update-" file gets noticed. A set
// makes the directory's order irrelevant.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/velmora-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // mkdtemp creates the folder as 0700; this widens it to 0755, which others can enter but not
    // write.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    program = dir / "velmora-dedi";
    write_file(program, old_bytes, fs::perms(0755));
  }
  void TearDown() override {
    // One test leaves the folder at 0555, where an ordinary user could not delete its entries.
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }

  fs::path dir;
  fs::path program;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x7f
  // escape. The 16 is 1 byte plus the 15 of "ELF old program", making 5016 bytes in total against
  // 9016 for the new program.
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
  // Reads through the descriptor opened before the replacement. The old bytes are still there only
  // if the new program arrived as a separate file; writing into the existing one would change what
  // a running copy sees.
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
  // The refusals neither created "missing" nor left a staged file behind.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"a-folder", "velmora-dedi"}));
}

// A copy installed for the whole system: its folder belongs to another user and cannot be
// written. Run as an ordinary user (the tests may run as root, who could write anywhere).
TEST_F(UpdaterInstall, AFolderThisUserCannotWriteIsLeftAlone) {
  fs::permissions(dir, fs::perms(0555));  // only its owner (root) could still write here
  // Giving up root cannot be undone within a process, so a child does it. Its failures would not
  // reach this process's test results, so it reports them as exit codes, and _exit keeps it from
  // running the fixture's cleanup on the shared folder.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. An ordinary
    // user skips both calls.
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
  // An exit code means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not become another user, 12: thought replaceable, "
                                       "13: replaced, 14: another error";
  EXPECT_EQ(read_file(program), old_bytes);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"});
}

// Whether a copy may update itself decides whether it is ever offered an install.
TEST_F(UpdaterInstall, WhichCopiesUpdateThemselves) {
  using updater::SelfUpdate;
  // The presence of this file is what marks a copy as packaged. Its row uses the same 0755 folder
  // as the first one, so the marker alone makes the difference.
  const fs::path marker = dir / "packaged-by";
  const struct {
    const char* name;
    fs::perms folder;
    bool packaged;
    fs::path program;
    SelfUpdate expected;
  } cases[] = {
      {"its own folder", fs::perms(0755), false, program, SelfUpdate::kPossible},
      {"a folder only its owner may enter", fs::perms(0700), false, program, SelfUpdate::kPossible},
      {"installed by a package", fs::perms(0755), true, program, SelfUpdate::kPackageManaged},
      {"a folder its group may write", fs::perms(0775), false, program, SelfUpdate::kOthersCanWrite},
      {"a folder anyone may write", fs::perms(0777), false, program, SelfUpdate::kOthersCanWrite},
      {"a folder anyone may write, sticky", fs::perms(01777), false, program, SelfUpdate::kOthersCanWrite},
      {"no program file", fs::perms(0755), false, dir / "missing", SelfUpdate::kNoProgramFile},
      {"no path at all", fs::perms(0755), false, fs::path(), SelfUpdate::kNoProgramFile},
  };
  for (const auto& c : cases) {
    // The rows share one folder, so each sets its mode anew. The owner can write in all of these
    // modes, which lets the marker be created and removed.
    fs::permissions(dir, c.folder);
    if (c.packaged) write_file(marker, "dpkg\n", fs::perms(0644));
    EXPECT_EQ(updater::self_update(c.program, marker), c.expected) << c.name;
    // Removing a marker that was not written is no error, and without this step a packaged row
    // would affect those after it.
    fs::remove(marker);
  }
}

// An interrupted install leaves its staged file; the next start removes it, unless an install is
// under way in it (another copy of the program holds it locked).
TEST_F(UpdaterInstall, LeftoversOfAnInterruptedInstallGo) {
  write_file(dir / ".velmora-update-AbC123", "half a program", fs::perms(0600));
  write_file(dir / ".velmora-update-zzzzzz", "", fs::perms(0600));
  // This and the folder below are near misses that must survive: one lacks the leading dot, the
  // other has the prefix but is not a regular file.
  write_file(dir / "velmora-update-notes.txt", "not ours", fs::perms(0644));
  fs::create_directory(dir / ".velmora-update-folder");
  // `working` stays alive through the cleanup, so its file stands for an install still in
  // progress.
  auto working = updater::Staged::beside(program);
  ASSERT_TRUE(working.ok()) << working.error();
  ASSERT_TRUE(working->append("being downloaded"));
  const std::string working_name = fs::path(working->path()).filename();
  EXPECT_TRUE(working_name.starts_with(".velmora-update-"));

  // Of the six entries, the two abandoned files go, including the empty one; the program, the
  // notes, the folder and the file in use remain.
  EXPECT_EQ(updater::remove_leftovers(dir), 2u);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{".velmora-update-folder", "velmora-dedi",
                                                  "velmora-update-notes.txt", working_name}));
  // The staged file still takes the program's place.
  auto placed = working->put_in_place(program);
  ASSERT_TRUE(placed.ok()) << placed.error();
  EXPECT_EQ(read_file(program), "being downloaded");
  // The staged file takes on the program's 0755 when it is put in place.
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  // Nothing is left under the staged name, and the folder with the prefix still does not count.
  EXPECT_EQ(updater::remove_leftovers(dir), 0u);
}

TEST_F(UpdaterInstall, AStagedFileThatIsDroppedLeavesNothing) {
  {
    // The inner block ends this object's life without put_in_place, so its destructor has to
    // delete the file before the folder is listed.
    auto staged = updater::Staged::beside(program);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(staged->append(new_bytes));
    EXPECT_EQ(staged->size(), new_bytes.size());
    EXPECT_EQ(fs::status(staged->path()).permissions(), fs::perms(0600)) << "not runnable while staged";
  }
  EXPECT_EQ(names_in(dir), std::set<std::string>{"velmora-dedi"});
  EXPECT_EQ(read_file(program), old_bytes);
}

}  // namespace
