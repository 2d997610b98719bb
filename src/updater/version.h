// Release versions in semantic-version form ("1.0.5", "2.0.0-beta.2+build.7") and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // metadata after "+"; takes no part in the order
};

// Reads "MAJOR.MINOR.PATCH[-pre.release][+build]", with an optional leading "v" as release tags
// often carry. Numbers without leading zeros; identifiers of ASCII letters, digits and "-".
Result<Version> parse_version(std::string_view text);

// Precedence: the numbers in turn; a pre-release comes before its release; pre-releases compare
// identifier by identifier (numbers numerically and below words, words in ASCII order), and a
// shorter list that matches so far comes first. Build metadata is ignored.
int compare(const Version& a, const Version& b);

}  // namespace updater
