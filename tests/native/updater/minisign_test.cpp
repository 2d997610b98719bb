/*
 * Checks the parsing of minisign keys and signatures and the verification of data against them.
 * Most signatures are made on the spot with freshly generated keys, then damaged one line or one
 * byte at a time, and verdict runs key parsing, signature parsing and verification in that order
 * to give the first error. Further tests use fixed inputs: a development key that must pair with
 * the configured one, and files signed by the real tool. The latter also follow a signature's
 * trusted comment on into read_statement.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "config/deployment.h"
#include "config/identity.h"
#include "support/minisign_signer.h"
#include "updater/statement.h"

namespace {

using test_support::SigningKey;
using updater::minisign::parse_public_key;
using updater::minisign::parse_signature;

// "" when `signature` verifies `data` against `key`, else the error (parse errors included).
std::string verdict(const std::string& key_file, const std::string& signature, const std::string& data) {
  auto key = parse_public_key(key_file);
  // The prefix keeps a broken key apart from a broken signature, so a key error can't pass for the
  // signature error that a case expects.
  if (!key) return "key: " + key.error();
  auto sig = parse_signature(signature);
  if (!sig) return sig.error();
  auto checked = updater::minisign::verify(*key, *sig, data);
  return checked ? "" : checked.error();
}

std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::istringstream in(text);
  std::string out, current;
  for (int i = 0; std::getline(in, current); ++i) out += (i == index ? line : current) + "\n";
  return out;
}

// Lines count from 0 and come back without their newline. An index past the end gives "", the same
// as an empty line.
std::string line_of(const std::string& text, int index) {
  std::istringstream in(text);
  std::string current;
  for (int i = 0; std::getline(in, current); ++i) {
    if (i == index) return current;
  }
  return "";
}

TEST(UpdaterMinisign, Verification) {
  const SigningKey key = test_support::generate_signing_key();
  const SigningKey other = test_support::generate_signing_key();
  SigningKey same_id_other_key = test_support::generate_signing_key();
  // With the id copied, the comparison of key ids passes and only the cryptographic check can
  // refuse the signature. That is why this case expects "does not match the file" and not the
  // "another key" error.
  same_id_other_key.key_id = key.key_id;
  // The length is passed because the literal has a NUL at offset 20, where a plain C string would
  // end. The literal is split after \x7f because the E of ELF is a hex digit and would be read as
  // part of the escape. With the 70000 letters added, the file has 70030 bytes.
  const std::string file = std::string(
                               "\x7f"
                               "ELF the new program\0 with bytes",
                               30) +
                           std::string(70000, 'x');
  const std::string good = test_support::sign(key, file);
  std::string tampered_file = file;
  // Offset 40 lies in the run of x, which starts at 30. Flipping the lowest bit turns that x into
  // y and leaves the size as it was, so only the content differs.
  tampered_file[40] ^= 1;
  std::string crlf;
  // The table cuts the last two characters off this text, which are the final \r\n, so that case
  // covers both CRLF line ends and a last line without any end.
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string bad_algorithm_line;
  {
    auto raw = updater::minisign::decode_base64(line_of(good, 1));
    std::string bytes = *raw;
    // The decoded signature line starts with two bytes that name the algorithm. Changing the first
    // turns "ED" into "XD", while the length, the key id and the signature bytes stay valid, so
    // the algorithm alone is at fault.
    bytes[0] = 'X';
    bad_algorithm_line = updater::minisign::encode_base64(bytes);
  }

  // Where a case has one defect, the expected text shows which check catches it. The altered
  // trusted comment has a message of its own because the file's signature still matches there and
  // only the global signature fails.
  const struct {
    const char* name;
    std::string signature;
    std::string data;
    std::string expected;  // "" for valid, else the error's text
  } cases[] = {
      {"prehashed (ED)", good, file, ""},
      {"legacy (Ed)", test_support::sign(key, file, false), file, ""},
      {"CRLF line ends, no final newline", crlf.substr(0, crlf.size() - 2), file, ""},
      {"empty file", test_support::sign(key, ""), "", ""},
      {"tampered file", good, tampered_file, "the signature does not match the file"},
      {"truncated file", good, file.substr(0, file.size() - 1), "the signature does not match the file"},
      {"legacy, tampered file", test_support::sign(key, file, false), tampered_file,
       "the signature does not match the file"},
      {"tampered trusted comment", replace_line(good, 2, "trusted comment: timestamp:1765900000\tfile:other"),
       file, "the signature's trusted comment has been altered"},
      {"prehashed flag flipped to legacy",
       replace_line(good, 1,
                    [&] {
                      // Turning "ED" into "Ed" makes the verifier check the signature against the
                      // file itself, though it was made over the file's hash. The two never agree,
                      // so the flag can't be switched unnoticed.
                      std::string bytes = *updater::minisign::decode_base64(line_of(good, 1));
                      bytes[1] = 'd';
                      return updater::minisign::encode_base64(bytes);
                    }()),
       file, "the signature does not match the file"},
      {"wrong key", test_support::sign(other, file), file,
       "the signature was made with another key (" + updater::minisign::key_id_text(other.key_id) +
           ", expected " + updater::minisign::key_id_text(key.key_id) + ")"},
      {"wrong key with the same id", test_support::sign(same_id_other_key, file), file,
       "the signature does not match the file"},
      {"three lines", replace_line(good, 3, ""), file,
       "the signature is not a minisign signature (expected four lines)"},
      {"no untrusted comment", replace_line(good, 0, "comment: x"), file,
       "the signature's first line is not an untrusted comment"},
      {"no trusted comment", replace_line(good, 2, "trusted: x"), file,
       "the signature's third line is not a trusted comment"},
      {"signature line not base64", replace_line(good, 1, "RWQ!!!"), file,
       "the signature's second line is malformed"},
      {"signature line too short", replace_line(good, 1, line_of(good, 1).substr(0, 40)), file,
       "the signature's second line is malformed"},
      {"unknown algorithm", replace_line(good, 1, bad_algorithm_line), file,
       "the signature uses an unknown algorithm"},
      {"global signature malformed", replace_line(good, 3, "AAAA"), file,
       "the signature's fourth line is malformed"},
      {"empty", "", file, "the signature is not a minisign signature (expected four lines)"},
  };
  // One key file serves all cases. The wrong-key cases differ by the key that signs, not by the
  // key that verifies.
  const std::string key_file = test_support::public_key_file(key);
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(key_file, c.signature, c.data), c.expected) << c.name;
  }
}

TEST(UpdaterMinisign, PublicKeys) {
  const SigningKey key = test_support::generate_signing_key();
  auto from_file = parse_public_key(test_support::public_key_file(key));
  ASSERT_TRUE(from_file.ok());
  EXPECT_EQ(from_file->key_id, key.key_id);
  EXPECT_EQ(from_file->key, key.public_key);
  // The form used in the program's settings must lead to the same key as the key file does.
  auto from_setting = updater::minisign::public_key_from_base64_file(test_support::public_key_setting(key));
  ASSERT_TRUE(from_setting.ok());
  EXPECT_EQ(from_setting->key, key.public_key);
  // The base64 line alone is a key too.
  EXPECT_TRUE(parse_public_key(line_of(test_support::public_key_file(key), 1)).ok());
  // These fail for different reasons: no text, a comment with no key after it, base64 that decodes
  // to only three bytes, text that is not base64, and a signature line, which is valid base64 but
  // longer than a key.
  const std::string bad_keys[] = {
      "",
      "untrusted comment: x\n",
      "untrusted comment: x\nAAAA\n",
      "not base64\n",
      line_of(test_support::sign(key, "x"), 1),  // a signature's line is no key
  };
  for (const auto& bad : bad_keys) EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
}

// The local deployment's development key: its secret half (a fixture) signs what the program's
// configured public key accepts, so the demo and the whole-program test can sign updates.
TEST(UpdaterMinisign, LocalDeploymentKeyPairMatches) {
  // The string_view makes this a comparison of text, since two char pointers would be compared by
  // address. Other deployments may be configured with another public key, which this fixture need
  // not match.
  if (std::string_view(config::kDeployment) != "local") GTEST_SKIP() << "built for " << config::kDeployment;
  std::ifstream in(VELMORA_TEST_FIXTURES "/../native/fixtures/updater/local-signing-key.txt");
  ASSERT_TRUE(in) << "the fixture key is missing";
  std::string line, secret;
  while (std::getline(in, line)) {
    // Blank lines and # comments are skipped, and if several lines remain the last one is used.
    if (!line.empty() && line[0] != '#') secret = line;
  }
  auto configured = updater::minisign::public_key_from_base64_file(config::kUpdatePublicKey);
  ASSERT_TRUE(configured.ok()) << configured.error();
  // The key id is taken from the configured key, so it matches by construction and proves nothing.
  // The evidence is the equal public key below and the signature that verifies.
  SigningKey key = test_support::signing_key_from(secret, updater::minisign::key_id_text(configured->key_id));
  EXPECT_EQ(key.public_key, configured->key);
  auto signature = parse_signature(test_support::sign(key, "an update"));
  ASSERT_TRUE(signature.ok());
  EXPECT_TRUE(updater::minisign::verify(*configured, *signature, "an update").ok());
}

// A file that can't be opened gives an empty string and no error, so the test below first asserts
// that its key and release are not empty. Binary mode keeps the bytes as they are, which signature
// checks depend on.
std::string fixture(const std::string& name) {
  std::ifstream in(VELMORA_TEST_FIXTURES "/../native/fixtures/updater/minisign/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Signatures that Debian's minisign made (prehashed and legacy), with the trusted comment that
// states a release: our reading of the format must agree with the real tool's.
TEST(UpdaterMinisign, KnownAnswersFromTheRealTool) {
  const std::string key_file = fixture("key.pub");
  const std::string release = fixture("release.bin");
  ASSERT_FALSE(key_file.empty());
  ASSERT_FALSE(release.empty());
  auto key = parse_public_key(key_file);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(updater::minisign::key_id_text(key->key_id), "A3BC6DB762767CE8");
  std::string tampered = release;
  // back() needs a non-empty string, which the assertion on release has ensured. One flipped bit
  // in the last byte shows that the signature covers the file to its end.
  tampered.back() ^= 1;

  // Both signatures are for the same release and key, so the checks below apply to either, and
  // only the prehashed flag differs.
  for (const auto& [name, prehashed] :
       {std::pair{"release.bin.minisig", true}, {"release.bin.legacy.minisig", false}}) {
    SCOPED_TRACE(name);
    auto signature = parse_signature(fixture(name));
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature->prehashed, prehashed);
    EXPECT_EQ(verdict(key_file, fixture(name), release), "");
    EXPECT_EQ(verdict(key_file, fixture(name), tampered), "the signature does not match the file");
    // This check takes the key and the signature but not the file, so the comment can be verified
    // without the release at hand.
    EXPECT_TRUE(updater::minisign::verify_trusted_comment(*key, *signature).ok());

    auto statement = updater::read_statement(signature->trusted_comment);
    ASSERT_TRUE(statement.ok()) << statement.error();
    EXPECT_EQ(statement->version, "1.2.3");
    EXPECT_EQ(statement->target, "linux-x86_64");
    EXPECT_EQ(statement->file, "velmora-dedi");
    EXPECT_EQ(statement->sha256, test_support::sha256_hex(release));

    // The comment is covered by the global signature: one changed character is caught.
    auto relabelled = *signature;
    // Only the comment in the copy changes, and both signatures stay as they were. The text must
    // contain "1.2.3", since replace throws when find returns npos.
    relabelled.trusted_comment.replace(relabelled.trusted_comment.find("1.2.3"), 5, "9.2.3");
    EXPECT_EQ(updater::minisign::verify_trusted_comment(*key, relabelled).error(),
              "the signature's trusted comment has been altered");
  }
}

}  // namespace
