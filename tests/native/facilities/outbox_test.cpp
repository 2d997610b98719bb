#include "facilities/outbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using facilities::outbox::Store;

// A store in a fresh temporary folder, under a parent that does not exist yet.
class OutboxStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-outbox-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base = pattern;
    root = base + "/data/velmora-dedi/outbox";
  }
  void TearDown() override { fs::remove_all(base); }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string base;
  std::string root;
};

TEST_F(OutboxStoreTest, KeepsAnEntryAndItsAttachmentsInPiecesAndReadsThemBack) {
  Store store(root);
  ASSERT_TRUE(store.list().ok());
  EXPECT_EQ(store.list().value(), nlohmann::json::array());
  std::string bytes(300, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(store.write("e-1", 0, 0, bytes.substr(0, 100)).ok());
  ASSERT_TRUE(store.write("e-1", 0, 100, bytes.substr(100)).ok());
  ASSERT_TRUE(store.write("e-1", 1, 0, "").ok());
  ASSERT_TRUE(store.save("e-1", R"({"subject":"Plans"})").ok());

  auto listed = store.list();
  ASSERT_TRUE(listed.ok()) << listed.error();
  EXPECT_EQ(listed.value(), nlohmann::json::parse(R"([{"id":"e-1","entry":"{\"subject\":\"Plans\"}"}])"));
  EXPECT_EQ(store.read("e-1", 0, 0, 1000).value(), bytes);
  EXPECT_EQ(store.read("e-1", 0, 250, 1000).value(), bytes.substr(250));
  EXPECT_EQ(store.read("e-1", 1, 0, 10).value(), "");

  // The user's alone.
  struct stat st {};
  ASSERT_EQ(::stat((root + "/e-1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((root + "/e-1/0").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Saving again replaces the entry; removing forgets it all.
  ASSERT_TRUE(store.save("e-1", "{}").ok());
  EXPECT_EQ(store.list().value()[0]["entry"], "{}");
  ASSERT_TRUE(store.remove("e-1").ok());
  EXPECT_FALSE(fs::exists(root + "/e-1"));
  EXPECT_TRUE(store.remove("e-1").ok()) << "removing what is not there is no failure";
}

TEST_F(OutboxStoreTest, APieceGoesOnlyWhereTheAttachmentEnds) {
  Store store(root);
  ASSERT_TRUE(store.write("e", 0, 0, "abc").ok());
  auto gap = store.write("e", 0, 10, "x");
  ASSERT_FALSE(gap.ok());
  EXPECT_EQ(gap.error(), "attachment 0 holds 3 bytes, not 10");
  EXPECT_FALSE(store.write("e", 0, 1, "x").ok());
  // Offset 0 starts it afresh.
  ASSERT_TRUE(store.write("e", 0, 0, "z").ok());
  EXPECT_EQ(store.read("e", 0, 0, 10).value(), "z");
}

TEST_F(OutboxStoreTest, NamesFromThePageAreCheckedBeforeTheyBecomePaths) {
  Store store(root);
  for (const char* id : {"", "..", "../outside", "a/b", "a b", ".hidden", "é",
                         "0123456789012345678901234567890123456789012345678901234567890123456789"}) {
    EXPECT_FALSE(facilities::outbox::valid_id(id)) << id;
    EXPECT_EQ(store.save(id, "{}").error(), "not an outbox id") << id;
    EXPECT_FALSE(store.write(id, 0, 0, "x").ok()) << id;
    EXPECT_FALSE(store.read(id, 0, 0, 1).ok()) << id;
    EXPECT_FALSE(store.remove(id).ok()) << id;
  }
  for (int index : {-1, facilities::outbox::kMaxFiles}) {
    EXPECT_EQ(store.write("e", index, 0, "x").error(), "not an attachment index") << index;
  }
  EXPECT_FALSE(fs::exists(base + "/outside"));
  EXPECT_EQ(store.write("e", 0, facilities::outbox::kMaxFileBytes, "x").error(),
            "the attachment is too large");
}

TEST_F(OutboxStoreTest, LinksAreNeverFollowed) {
  Store store(root);
  ASSERT_TRUE(store.save("e", "{}").ok());
  // A link where an attachment would go, and a link in place of a message's folder.
  std::ofstream(base + "/secret") << "secret";
  fs::create_symlink(base + "/secret", root + "/e/0");
  EXPECT_FALSE(store.read("e", 0, 0, 100).ok());
  EXPECT_FALSE(store.write("e", 0, 0, "overwritten").ok());
  EXPECT_EQ(slurp(base + "/secret"), "secret");
  fs::create_directory(base + "/elsewhere");
  std::ofstream(base + "/elsewhere/entry.json") << "{\"from\":\"elsewhere\"}";
  fs::create_directory_symlink(base + "/elsewhere", root + "/linked");
  auto listed = store.list().value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "e");
  EXPECT_FALSE(store.save("linked", "{}").ok());
  EXPECT_FALSE(store.remove("linked").ok());
  EXPECT_TRUE(fs::exists(base + "/elsewhere/entry.json"));
}

TEST_F(OutboxStoreTest, AMessageNotFinishedBeforeAStopIsRemovedWhenListed) {
  Store store(root);
  ASSERT_TRUE(store.write("half", 0, 0, "abc").ok());
  ASSERT_TRUE(store.save("whole", "{}").ok());
  auto listed = store.list().value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "whole");
  EXPECT_FALSE(fs::exists(root + "/half"));
}

TEST_F(OutboxStoreTest, WithoutADataFolderNothingIsWritten) {
  Store store("");
  EXPECT_EQ(store.list().value(), nlohmann::json::array());
  EXPECT_FALSE(store.save("e", "{}").ok());
  EXPECT_FALSE(store.write("e", 0, 0, "x").ok());
}

}  // namespace
