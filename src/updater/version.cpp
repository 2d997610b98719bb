/*
 * Parses semantic versions strictly and puts them in order. parse_version cuts the text from the
 * right, first the build metadata and then the pre-release part, until three numbers must remain.
 * compare weighs the numbers, then the pre-release identifiers, and leaves build metadata out, so
 * two versions can compare equal though their texts differ.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace updater {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "a..b" gives three, and an empty text gives one. That is how "1.0.0-" and
// "1..0" come to be rejected by the callers' checks.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// A number too large for 64 bits makes from_chars report an error, so it is refused and does not
// wrap around.
bool read_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Numbers are compared as text, so their length has no limit: "9" is below "10" for being shorter.
// A numeric identifier ranks below one with letters, so "1" comes before "alpha".
int compare_identifiers(const std::string& a, const std::string& b) {
  bool a_num = all_digits(a);
  bool b_num = all_digits(b);
  if (a_num && b_num) {
    // Without leading zeros, the longer number is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_num != b_num) return a_num ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  // Copied before `text` is cut down, so that errors quote the version as it was given.
  const std::string shown(text);
  auto bad = [&shown](const std::string& why) { return Error{"\"" + shown + "\" is not a version: " + why}; };
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  // "+" is looked for before "-" because build metadata may hold a hyphen: "1.0.0+a-b" has no
  // pre-release part.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (auto part : split(build, '.')) {
      if (!is_identifier(part)) return bad("the build metadata is malformed");
    }
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return bad("the pre-release part is malformed");
      // compare_identifiers relies on this: with a leading zero, "01" would rank above "9" by its
      // length.
      if (all_digits(part) && part.size() > 1 && part[0] == '0') return bad("a number has a leading zero");
      v.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto numbers = split(text, '.');
  if (numbers.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  if (!read_number(numbers[0], v.major) || !read_number(numbers[1], v.minor) ||
      !read_number(numbers[2], v.patch)) {
    return bad("expected MAJOR.MINOR.PATCH in whole numbers without leading zeros");
  }
  return v;
}

int compare(const Version& a, const Version& b) {
  for (auto [x, y] :
       {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A release ranks above its own pre-releases: 1.0.5 is newer than 1.0.5-rc.1.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the longer list is newer: "rc" comes before "rc.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace updater
