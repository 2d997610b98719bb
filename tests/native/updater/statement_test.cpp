// What a release's signature states, and which releases the program accepts from it.
#include "updater/statement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "updater/seen.h"

namespace {

// Has the shape of a SHA-256 in lower-case hex, 64 digits. No file is hashed in these tests, so
// the value itself doesn't matter.
const std::string kSha = std::string(64, 'a');

// "" when read and accepted, else the error.
std::string verdict(const std::string& comment, const updater::Expected& expected) {
  auto statement = updater::read_statement(comment);
  // A statement that can't be read never reaches accept_statement, so errors about its fields come
  // before any comparison with the manifest or the installed version.
  if (!statement) return statement.error();
  auto accepted = updater::accept_statement(*statement, expected);
  return accepted ? "" : accepted.error();
}

TEST(UpdaterStatement, TheSignedStatementDecides) {
  // The parenthesis opened here is closed by each case's own ending, so the reason stands inside
  // the sentence the user sees.
  const std::string unstated =
      "The update was not installed: its signature is not valid (the signed statement ";
  const std::string good = "version=1.0.5 target=linux-x86_64 file=velmora-dedi sha256=" + kSha;
  // The fields are, in order, the version the manifest offers, this system, the installed version
  // and the newest version seen before. nullopt means that none has been seen.
  const updater::Expected expected{"1.0.5", "linux-x86_64", "1.0.4", std::nullopt};
  // In the downgrade and freeze cases the manifest and the signature agree on the version, so only
  // the comparison under test can refuse it. In the freeze case 1.0.5 is newer than the installed
  // 1.0.4 but older than the 1.0.7 seen before. A version equal to the newest seen is accepted,
  // while one equal to the installed version is not. A leading v is ignored when the signed
  // version is matched with the offered one, but build metadata is not: 1.0.5+other does not stand
  // for 1.0.5.
  const struct {
    const char* name;
    std::string comment;
    updater::Expected expected;
    std::string outcome;
  } cases[] = {
      {"as the signing tool writes it", good, expected, ""},
      {"with minisign's own fields, tab-separated, in another order",
       "timestamp:1765900000\tsha256=" + kSha + "\ttarget=linux-x86_64\tversion=v1.0.5", expected, ""},
      {"without a file name", "version=1.0.5 target=linux-x86_64 sha256=" + kSha, expected, ""},
      {"the newest seen before, again", good, {"1.0.5", "linux-x86_64", "1.0.4", "1.0.5"}, ""},
      {"newer than the newest seen", good, {"1.0.5", "linux-x86_64", "1.0.4", "1.0.4"}, ""},
      // Missing and malformed fields.
      {"minisign's default comment", "timestamp:1765900000\tfile:velmora-dedi\thashed", expected,
       unstated + "has no version)"},
      {"no version", "target=linux-x86_64 sha256=" + kSha, expected, unstated + "has no version)"},
      {"an empty version", "version= target=linux-x86_64 sha256=" + kSha, expected,
       unstated + "has no version)"},
      {"no target", "version=1.0.5 sha256=" + kSha, expected, unstated + "has no target)"},
      {"no checksum", "version=1.0.5 target=linux-x86_64", expected, unstated + "has no sha256)"},
      {"a short checksum", "version=1.0.5 target=linux-x86_64 sha256=abc", expected,
       unstated + "has a malformed sha256)"},
      {"an upper-case checksum", "version=1.0.5 target=linux-x86_64 sha256=" + std::string(64, 'A'), expected,
       unstated + "has a malformed sha256)"},
      {"a version that is none", "version=latest target=linux-x86_64 sha256=" + kSha, expected,
       unstated + "has no valid version: \"latest\" is not a version: expected MAJOR.MINOR.PATCH)"},
      {"a version stated twice", good + " version=9.9.9", expected, unstated + "names its version twice)"},
      // Against the manifest, this program and what was seen before.
      {"another system", "version=1.0.5 target=linux-aarch64 sha256=" + kSha, expected,
       "The update server offers a release for another system (linux-aarch64); it is not installed"},
      {"another version than the manifest offers (relabelled)",
       good,
       {"99.0.0", "linux-x86_64", "1.0.4", {}},
       "The update server offers version 99.0.0, but its signature is for version 1.0.5; it is not "
       "installed"},
      {"another build of the offered version", "version=1.0.5+other target=linux-x86_64 sha256=" + kSha,
       expected,
       "The update server offers version 1.0.5, but its signature is for version 1.0.5+other; it is not "
       "installed"},
      {"an older version (downgrade)",
       "version=1.0.3 target=linux-x86_64 sha256=" + kSha,
       {"1.0.3", "linux-x86_64", "1.0.4", {}},
       "The update server offers version 1.0.3, older than the installed 1.0.4; it is not installed"},
      {"the running version",
       "version=1.0.4 target=linux-x86_64 sha256=" + kSha,
       {"1.0.4", "linux-x86_64", "1.0.4", {}},
       "The update server offers version 1.0.4, which is not newer than the installed 1.0.4; it is not "
       "installed"},
      {"older than the newest seen before (freeze)",
       good,
       {"1.0.5", "linux-x86_64", "1.0.4", "1.0.7"},
       "The update server offers version 1.0.5, older than version 1.0.7 it offered before; it is not "
       "installed"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.comment, c.expected), c.outcome) << c.name;
}

// Pins the exact text, with the order of the fields and the single spaces between them, then reads
// it back so that the writer and the reader can't drift apart.
TEST(UpdaterStatement, TheCommentTheSigningToolWrites) {
  updater::Statement s{"1.2.3", "linux-x86_64", "velmora-dedi", kSha};
  EXPECT_EQ(updater::statement_comment(s),
            "version=1.2.3 target=linux-x86_64 file=velmora-dedi sha256=" + kSha);
  auto back = updater::read_statement(updater::statement_comment(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->version, "1.2.3");
  EXPECT_EQ(back->file, "velmora-dedi");
  EXPECT_EQ(back->sha256, kSha);
}

// The newest release seen is kept in a small file that only grows.
TEST(UpdaterStatement, TheNewestReleaseSeenOnlyGrows) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/velmora-seen-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  // Only the temporary folder exists at this point. The folders data and velmora-dedi are missing,
  // so the first remember_seen has to create them.
  const std::string file = (dir / "data" / "velmora-dedi" / "updates.json").string();

  // A file that doesn't exist yet reads as "nothing seen", not as an error.
  EXPECT_EQ(updater::read_newest_seen(file), std::nullopt);
  ASSERT_TRUE(updater::remember_seen(file, "1.0.5").ok()) << "the folders are made";
  EXPECT_EQ(updater::read_newest_seen(file), "1.0.5");
  ASSERT_TRUE(updater::remember_seen(file, "1.0.7").ok());
  // Remembering an older version succeeds but leaves 1.0.7 in place, so a caller need not compare
  // first.
  ASSERT_TRUE(updater::remember_seen(file, "1.0.6").ok());
  EXPECT_EQ(updater::read_newest_seen(file), "1.0.7") << "an older one does not replace it";
  // A text that is no version is reported as an error, and the stored 1.0.7 survives it.
  EXPECT_FALSE(updater::remember_seen(file, "not a version").ok());
  EXPECT_EQ(updater::read_newest_seen(file), "1.0.7");

  // The three contents fail at different depths: a value of the wrong type, text that isn't JSON,
  // and a string that isn't a version.
  for (const char* unreadable : {"{\"newestSeen\": 7}", "not json", "{\"newestSeen\": \"x.y\"}"}) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the next line reads it.
    std::ofstream(file, std::ios::trunc) << unreadable;
    EXPECT_EQ(updater::read_newest_seen(file), std::nullopt) << unreadable;
    // An unreadable file sets no lower bound, so 1.0.6 is stored here although the same call
    // changed nothing while 1.0.7 was on record.
    ASSERT_TRUE(updater::remember_seen(file, "1.0.6").ok());
    EXPECT_EQ(updater::read_newest_seen(file), "1.0.6") << "starts over after " << unreadable;
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(file).parent_path())) ++entries;
  // updates.json must be the only entry after all these writes, so a helper file used while saving
  // would have to be gone by now.
  EXPECT_EQ(entries, 1u) << "nothing is left beside it";
  fs::remove_all(dir);
}

}  // namespace
