// The watcher's configuration as the page sends it with "watcher_configure".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace dedi_watcher {

struct WatchLabels {
  std::string new_message = "New message";
  std::string no_subject = "(no subject)";
  std::string summary = "{count} new messages";

  static WatchLabels defaults() { return {}; }
  bool operator==(const WatchLabels&) const = default;
};

struct WatchAccount {
  std::string account_id;
  std::string email;
  std::string token;
  std::optional<std::string> base_url;  // absent or null: the configuration's
  bool notify = true;
  // Not sent by the page: which time the account entered CONFIG, set by configure (kept while the
  // account stays) and renewed by drop_account. A poll cycle works on a copy of the configuration;
  // its writes for an account stand only while CONFIG holds the account in the same generation.
  std::uint64_t generation = 0;

  bool operator==(const WatchAccount&) const = default;
};

struct WatchConfig {
  std::string base_url;
  bool enabled = false;
  std::uint64_t interval_secs = 0;
  std::vector<WatchAccount> accounts;
  WatchLabels labels;

  bool operator==(const WatchConfig&) const = default;
};

// Reads a WatchConfig from JSON. Unknown keys are ignored; a missing required key or a value of
// the wrong type is an error described as a strict JSON reader would. `duplicate` names a key
// that was given twice somewhere inside the value (the JSON value itself cannot show it).
Result<WatchConfig> parse_watch_config(const nlohmann::json& value,
                                       std::optional<std::string_view> duplicate = {});

// The base URL requests for this account go to: its own when present and non-empty, else the
// configuration's; every trailing "/" removed.
std::string account_base_url(const WatchConfig& config, const WatchAccount& account);

}  // namespace dedi_watcher
