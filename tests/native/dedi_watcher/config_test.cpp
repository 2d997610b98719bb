/*
 * Runs JSON text through the duplicate-noting parser and then parse_watch_config, and checks
 * either the error text or the resulting settings. The two steps belong together: a parsed object
 * holds one value per key, so a repeated key has to be noted while the text is read and handed on
 * separately. The remaining tests cover defaults, ignored keys and the choice of an account's base
 * URL.
 */
#include "dedi_watcher/config.h"

#include <gtest/gtest.h>

#include "util/json_read.h"

namespace {

using dedi_watcher::parse_watch_config;
using dedi_watcher::WatchConfig;

// The text is wrapped as the `config` argument because duplicates are looked up by argument name.
// A repeat deeper down, such as accountId inside an account, is also found under that name. With
// no repeat, dup stays empty.
Result<WatchConfig> parse_text(const char* text) {
  auto parsed = json_read::parse_noting_duplicates(std::string(R"({"config":)") + text + "}");
  EXPECT_TRUE(parsed.ok());
  std::optional<std::string_view> dup;
  if (auto it = parsed->duplicates.find("config"); it != parsed->duplicates.end()) dup = it->second;
  return parse_watch_config(parsed->value.at("config"), dup);
}

TEST(WatchConfigTest, RejectsMalformedConfigurations) {
  // Each row breaks one thing. An integer out of range, -5, is an invalid value, while 60.5 is an
  // invalid type. notify may be left out, but once given it must be a boolean.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"enabled":true,"intervalSecs":60,"accounts":[]})", "missing field `baseUrl`"},
      {R"({"baseUrl":"u","intervalSecs":60,"accounts":[]})", "missing field `enabled`"},
      {R"({"baseUrl":"u","enabled":true,"accounts":[]})", "missing field `intervalSecs`"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60})", "missing field `accounts`"},
      {R"({"baseUrl":"u","enabled":"yes","intervalSecs":60,"accounts":[]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":-5,"accounts":[]})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60.5,"accounts":[]})",
       "invalid type: floating point `60.5`, expected u64"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60,"accounts":{}})",
       "invalid type: map, expected a sequence"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60,"accounts":[{"accountId":"a","email":"e"}]})",
       "missing field `token`"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60,"accounts":[{"accountId":"a","email":"e","token":"t","notify":1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60,"accounts":[{"accountId":"a","accountId":"b","email":"e","token":"t"}]})",
       "duplicate field `accountId`"},
      {R"({"baseUrl":"u","enabled":true,"intervalSecs":60,"accounts":[],"labels":{"summary":3}})",
       "invalid type: integer `3`, expected a string"},
      {R"({"baseUrl":null,"enabled":true,"intervalSecs":60,"accounts":[]})",
       "invalid type: null, expected a string"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto config = parse_text(text);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.error(), error);
  }
}

TEST(WatchConfigTest, FillsDefaultsAndIgnoresUnknownKeys) {
  // The accounts cover the ways to give a base URL: absent, null, empty, and one of its own.
  // `future` is an unknown key that must not cause an error.
  auto config = parse_text(R"({
    "baseUrl": "https://mail.example/", "enabled": false, "intervalSecs": 300, "future": {"x": 1},
    "accounts": [
      {"accountId": "a", "email": "a@example", "token": "ta"},
      {"accountId": "b", "email": "b@example", "token": "tb", "baseUrl": null, "notify": false},
      {"accountId": "c", "email": "c@example", "token": "tc", "baseUrl": ""},
      {"accountId": "d", "email": "d@example", "token": "td", "baseUrl": "https://other.example//"}
    ],
    "labels": {"newMessage": "Yeni məktub"}
  })");
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->interval_secs, 300u);
  EXPECT_FALSE(config->enabled);
  ASSERT_EQ(config->accounts.size(), 4u);
  EXPECT_TRUE(config->accounts[0].notify);
  EXPECT_FALSE(config->accounts[1].notify);
  EXPECT_EQ(config->labels.new_message, "Yeni məktub");
  // Giving one label leaves the others at their defaults; the labels are not replaced as a group.
  EXPECT_EQ(config->labels.no_subject, "(no subject)");
  EXPECT_EQ(config->labels.summary, "{count} new messages");

  const char* bases[] = {"https://mail.example", "https://mail.example", "https://mail.example",
                         "https://other.example"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(dedi_watcher::account_base_url(*config, config->accounts[i]), bases[i]) << i;
  }
}

TEST(WatchConfigTest, LabelsAbsentTakeTheirDefaults) {
  // An interval of 0 is accepted at this stage, since parsing checks the type and sign but sets no
  // minimum.
  auto config = parse_text(R"({"baseUrl":"u","enabled":true,"intervalSecs":0,"accounts":[]})");
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->labels, dedi_watcher::WatchLabels::defaults());
}

}  // namespace
