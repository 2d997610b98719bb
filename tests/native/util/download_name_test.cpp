/*
 * Checks how a suggested download name becomes a file on disk. The functions build on each other:
 * safe reduces a suggestion to a plain file name, numbered adds a counter to it, and claim creates
 * the first free one in a folder. The first two are tested on strings alone, and claim on a
 * temporary folder made anew for each test.
 */
#include "util/download_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Only the part after the last slash or backslash counts, then leading dots, control characters
// and outer spaces go. "../../.bashrc" becomes ".bashrc" and then "bashrc". If nothing is left, as
// with "dir/" or "...", the name is "download".
TEST(DownloadNameTest, SuggestionsBecomePlainVisibleFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"C:\\Users\\ada\\invoice.xlsx", "invoice.xlsx"},
      {"dir/", "download"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"..", "download"},
      {"", "download"},
      {"  spaced name.txt  ", "spaced name.txt"},
      {std::string("a\x01\nb\x7f.txt"), "ab.txt"},
      {std::string("\r\n\t"), "download"},
      {"Счёт №5.pdf", "Счёт №5.pdf"},
      {"name.with.dots.tar.gz", "name.with.dots.tar.gz"},
  };
  for (const auto& [suggested, expected] : cases)
    EXPECT_EQ(download_name::safe(suggested), expected) << suggested;
}

// Leading dots are judged by what remains once the invisible characters are gone: a zero-width
// space before ".hidden" must not shield the dot, so the result is "hidden". A name made only of
// such characters becomes "download".
TEST(DownloadNameTest, InvisibleCharactersGoSoTheNameReadsAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      // Right-to-left override: shown as "invoicehs.pdf", it is a shell script.
      {"invoice\u202Efdp.sh", "invoicefdp.sh"},
      {"\u202Aleft\u202B\u202Cright\u202D.txt", "leftright.txt"},
      {"isolates\u2066\u2067\u2068\u2069.pdf", "isolates.pdf"},
      {"marks\u200E\u200F\u061C.pdf", "marks.pdf"},
      {"zero\u200Bwidth\u200C\u200D\u2060.pdf", "zerowidth.pdf"},
      {"\uFEFFbom.txt", "bom.txt"},
      {"soft\u00ADhyphen.doc", "softhyphen.doc"},
      {"photo.jpg\u2028\u2029.exe", "photo.jpg.exe"},
      {"c1\u0085\u009B.txt", "c1.txt"},
      {"tag\U000E0041\U000E007F.txt", "tag.txt"},
      {"variation\uFE0F\U000E0100.txt", "variation.txt"},
      {"filler\u3164\uFFA0.txt", "filler.txt"},
      {"report.\u200Bexe", "report.exe"},
      {"\u200B.hidden", "hidden"},
      {"\u202E\u200B", "download"},
      // Visible text of every script stays, and bytes that are not UTF-8 stay as they were.
      {"Ünïcödé ✓ 日本語 ﷺ.pdf", "Ünïcödé ✓ 日本語 ﷺ.pdf"},
      {std::string("latin1 \xe9.txt"), std::string("latin1 \xe9.txt")},
  };
  for (const auto& [suggested, expected] : cases)
    EXPECT_EQ(download_name::safe(suggested), expected) << suggested;
}

TEST(DownloadNameTest, LongNamesKeepTheirExtensionAndWholeCharacters) {
  std::string stem;
  // The stem has 300 bytes, 304 with ".pdf", so the name must be cut. With the four bytes of the
  // extension kept, at most 196 bytes or 98 letters of the stem fit into 200.
  for (int i = 0; i < 150; ++i) stem += "ж";  // two bytes each
  std::string name = download_name::safe(stem + ".pdf");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with(".pdf")) << name;
  // The letters take two bytes each and ".pdf" takes four, so an odd size would mean that half a
  // letter was left.
  EXPECT_EQ(name.size() % 2, 0u) << "a character was cut in half";
  // Without an extension to keep, one-byte letters fill the limit exactly.
  EXPECT_EQ(download_name::safe(std::string(300, 'x')).size(), 200u);
}

// Number 0 stands for the name unchanged. Only the last dot counts, so "archive.tar.gz" becomes
// "archive.tar (2).gz", and a name without a dot gets its number at the end.
TEST(DownloadNameTest, NumbersGoBeforeTheLastExtension) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"name.txt", 0, "name.txt"},       {"name.txt", 1, "name (1).txt"},
      {"name.txt", 12, "name (12).txt"}, {"archive.tar.gz", 2, "archive.tar (2).gz"},
      {"README", 1, "README (1)"},       {"download", 3, "download (3)"},
  };
  for (auto [name, n, expected] : cases)
    EXPECT_EQ(download_name::numbered(name, n), expected) << name << " " << n;
}

// Claims depend on which files exist already, so each test gets an empty folder of its own and the
// numbers in one don't shift those in another.
class DownloadClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-downloads-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Gives "" for an empty file and for a missing one alike, so an empty result alone doesn't prove
  // that the file exists.
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(DownloadClaimTest, EachClaimTakesTheNextFreeNameAndLeavesExistingFilesAlone) {
  std::ofstream(dir_ + "/name.txt") << "mine";
  std::ofstream(dir_ + "/name (2).txt") << "also mine";
  auto first = download_name::claim(dir_, "name.txt");
  // The path part is dropped before the name is claimed, so this competes for name.txt inside the
  // folder and creates nothing above it.
  auto second = download_name::claim(dir_, "../name.txt");
  auto third = download_name::claim(dir_, "name.txt");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(third.ok()) << third.error();
  // name.txt is taken, so the first claim gets (1). The second finds (1) claimed and (2) present
  // and gets (3), and the third gets (4). A claim must therefore create its file at once, or the
  // second would be given (1) again.
  EXPECT_EQ(*first, dir_ + "/name (1).txt");
  EXPECT_EQ(*second, dir_ + "/name (3).txt");
  EXPECT_EQ(*third, dir_ + "/name (4).txt");
  EXPECT_EQ(read("name.txt"), "mine");
  EXPECT_EQ(read("name (2).txt"), "also mine");
  EXPECT_EQ(read("name (1).txt"), "");
}

TEST_F(DownloadClaimTest, AFolderThatCannotBeWrittenIsAnError) {
  // The folder is not created on demand. The call has to end with an error and not go on trying
  // higher numbers.
  auto missing = download_name::claim(dir_ + "/missing", "name.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("could not create"), std::string::npos) << missing.error();
  // A dangling link under the name is taken too: it is never followed to create its target.
  ASSERT_EQ(symlink((dir_ + "/elsewhere.txt").c_str(), (dir_ + "/link.txt").c_str()), 0);
  auto linked = download_name::claim(dir_, "link.txt");
  ASSERT_TRUE(linked.ok()) << linked.error();
  EXPECT_EQ(*linked, dir_ + "/link (1).txt");
  struct stat st {};
  // lstat fails when nothing has that name, which shows that the claim didn't create the link's
  // target.
  EXPECT_NE(lstat((dir_ + "/elsewhere.txt").c_str(), &st), 0);
}

}  // namespace
