/*
 * Feeds read_manifest a made-up HTTP status and body and checks which of three results comes back:
 * no update, an offer, or an error with its exact wording. The manifest helper builds a valid
 * release document that a test can then damage in one place, and outcome flattens the nested
 * result into one string so that a table can compare it. A second test looks inside an accepted
 * offer field by field. No server is contacted, and the system asked for is always linux-x86_64.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "updater/minisign.h"

namespace {

using nlohmann::json;

// The manifest carries this text base64-encoded, and the offer must give it back decoded. It
// stands in the entry for linux-x86_64 only.
const std::string kSignature = "untrusted comment: x\nRWQ...\ntrusted comment: y\nZZZ...\n";

// A null platforms argument selects the two default entries. Any other value, even an empty
// object, is used as given, which is how a test leaves out the entry for this system.
json manifest(const std::string& version, json platforms = nullptr) {
  if (platforms.is_null()) {
    platforms = {{"linux-x86_64",
                  {{"url", "https://releases.example/velmora-dedi-" + version},
                   {"signature", updater::minisign::encode_base64(kSignature)}}},
                 {"darwin-aarch64", {{"url", "https://releases.example/mac.tar.gz"}, {"signature", "AAAA"}}}};
  }
  return {{"version", version},
          {"notes", "Faster sync"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", platforms}};
}

// What check makes of an answer: "none", "offer {version}", or "error: {text}".
std::string outcome(long status, const std::string& body, const std::string& current = "1.0.4") {
  auto r = updater::read_manifest(status, body, "linux-x86_64", current);
  // The result has two layers: the outer one holds an error or a success, the inner one an offer
  // or nothing. The error has to be ruled out before the inner layer may be read.
  if (!r) return "error: " + r.error();
  if (!*r) return "none";
  return "offer " + (*r)->version;
}

TEST(UpdaterManifest, WhatTheServerOffers) {
  const std::string malformed = "error: The update server's answer is not a valid release manifest: ";
  json no_url = manifest("1.0.5");
  no_url["platforms"]["linux-x86_64"].erase("url");
  json unreadable_signature = manifest("1.0.5");
  // The space and the exclamation mark lie outside the base64 alphabet, so this entry is complete
  // but its signature cannot be decoded.
  unreadable_signature["platforms"]["linux-x86_64"]["signature"] = "not base64!";
  json null_notes = manifest("1.0.5");
  // Null notes count as no notes and the release is still offered, while the number set below is
  // refused as the wrong type.
  null_notes["notes"] = nullptr;
  json numeric_notes = manifest("1.0.5");
  numeric_notes["notes"] = 5;

  // The version is weighed before the entry for this system is looked up: without such an entry,
  // 1.0.4 on 1.0.4 gives "none", but 1.0.5 gives an error. An older version is an error too and
  // not a quiet "none".
  const struct {
    const char* name;
    long status;
    std::string body;
    std::string expected;
  } cases[] = {
      {"no content", 204, "", "none"},
      {"newer", 200, manifest("1.0.5").dump(), "offer 1.0.5"},
      {"newer, tagged with v", 200, manifest("v1.1.0").dump(), "offer 1.1.0"},
      {"the running version", 200, manifest("1.0.4").dump(), "none"},
      {"the running version, no entry for this system", 200,
       manifest("1.0.4", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}).dump(), "none"},
      {"the running version's pre-release", 200, manifest("1.0.4-rc.1").dump(),
       "error: The update server offers version 1.0.4-rc.1, older than the installed 1.0.4; it is not "
       "installed"},
      {"a downgrade", 200, manifest("1.0.3").dump(),
       "error: The update server offers version 1.0.3, older than the installed 1.0.4; it is not installed"},
      {"pre-release to its release", 200, manifest("1.0.5").dump(), "offer 1.0.5"},
      {"no entry for this system", 200,
       manifest("1.0.5", {{"darwin-aarch64", {{"url", "u"}, {"signature", "s"}}}}).dump(),
       "error: The update server has no update for this system (linux-x86_64)"},
      {"server error", 500, "oops", "error: The update server answered with status 500"},
      {"not found", 404, "", "error: The update server answered with status 404"},
      {"not JSON", 200, "<html>", malformed + "it is not JSON"},
      {"not an object", 200, "[]", malformed + "it is not an object"},
      {"no version", 200, json{{"platforms", json::object()}}.dump(), malformed + "\"version\" is missing"},
      {"version not a version", 200, manifest("latest").dump(),
       malformed + "\"latest\" is not a version: expected MAJOR.MINOR.PATCH"},
      {"no platforms", 200, json{{"version", "1.0.5"}}.dump(), malformed + "\"platforms\" is missing"},
      {"entry without url", 200, no_url.dump(), malformed + "the entry for linux-x86_64 has no \"url\""},
      {"signature not base64", 200, unreadable_signature.dump(),
       malformed + "the signature of linux-x86_64 is not base64 text"},
      {"null notes", 200, null_notes.dump(), "offer 1.0.5"},
      {"notes not text", 200, numeric_notes.dump(), malformed + "\"notes\" is not text"},
  };
  for (const auto& c : cases) {
    // The installed version is picked by the case's name, so the name here and the one in the
    // table must change together. With 1.0.4 installed the same body also gives "offer 1.0.5", and
    // the step from 1.0.5-beta.3 to 1.0.5 would go untested.
    std::string current = std::string(c.name) == "pre-release to its release" ? "1.0.5-beta.3" : "1.0.4";
    EXPECT_EQ(outcome(c.status, c.body, current), c.expected) << c.name;
  }
}

TEST(UpdaterManifest, TheOfferCarriesTheManifest) {
  json sent = manifest("1.0.5");
  auto r = updater::read_manifest(200, sent.dump(), "linux-x86_64", "1.0.4");
  ASSERT_TRUE(r.ok()) << r.error();
  // A success can still be empty, so this must hold before the double dereference below.
  ASSERT_TRUE(r->has_value());
  const updater::Offer& offer = **r;
  EXPECT_EQ(offer.current_version, "1.0.4");
  EXPECT_EQ(offer.version, "1.0.5");
  EXPECT_EQ(offer.notes, "Faster sync");
  EXPECT_EQ(offer.date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(offer.url, "https://releases.example/velmora-dedi-1.0.5");
  EXPECT_EQ(offer.signature, kSignature);  // decoded: the .minisig text
  // Both sides are parsed JSON values, so the layout of the text that was sent plays no part.
  EXPECT_EQ(offer.raw, sent);
}

}  // namespace
