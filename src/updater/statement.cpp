/*
 * Reads the key=value statement out of a trusted comment and decides whether the release it
 * describes may be installed. read_statement gathers the known fields and checks their form;
 * accept_statement then holds the result against the target, the manifest's version, the running
 * version and the newest one seen. Neither checks a signature, so the comment has to be verified
 * before its statement means anything. The sha256 is tested for form here, not compared with a
 * file.
 */
#include "updater/statement.h"

#include <algorithm>
#include <map>

#include "updater/version.h"

namespace updater {

namespace {

// Fields with other keys are skipped before the duplicate test, so repeating one of those is no
// error.
constexpr std::string_view kFields[] = {"version", "target", "file", "sha256"};

Error unstated(const std::string& why) {
  return Error{"The update was not installed: its signature is not valid (the signed statement " + why + ")"};
}

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string without_v(std::string_view version) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return std::string(version);
}

}  // namespace

Result<Statement> read_statement(std::string_view comment) {
  std::map<std::string, std::string, std::less<>> given;
  std::size_t at = 0;
  while (at < comment.size()) {
    if (comment[at] == ' ' || comment[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = comment.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(at, end - at);
    at = end;
    // Splits at the first "=", so a value may hold more of them: "file=a=b" gives "a=b".
    std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;  // "timestamp:…" and the like say nothing here
    std::string_view key = field.substr(0, eq);
    if (std::find(std::begin(kFields), std::end(kFields), key) == std::end(kFields)) continue;
    // emplace keeps the first value and reports false for a second, so a repeated field is refused
    // rather than one of the two being picked silently.
    if (!given.emplace(std::string(key), std::string(field.substr(eq + 1))).second) {
      return unstated("names its " + std::string(key) + " twice");
    }
  }
  Statement s;
  // A missing field and an empty one such as "target=" both come out empty, so one test below
  // covers both. `file` has no such test because it is optional.
  auto take = [&given](std::string_view key) {
    auto it = given.find(key);
    return it == given.end() ? std::string() : it->second;
  };
  s.version = without_v(take("version"));
  s.target = take("target");
  s.file = take("file");
  s.sha256 = take("sha256");
  if (s.version.empty()) return unstated("has no version");
  if (auto v = parse_version(s.version); !v) return unstated("has no valid version: " + v.error());
  if (s.target.empty()) return unstated("has no target");
  if (s.sha256.empty()) return unstated("has no sha256");
  if (!is_hex_digest(s.sha256)) return unstated("has a malformed sha256");
  return s;
}

// Values are written as they are, without quoting. One with a space would not survive
// read_statement: "file=a b" reads back as "a".
std::string statement_comment(const Statement& s) {
  std::string out = "version=" + s.version + " target=" + s.target;
  if (!s.file.empty()) out += " file=" + s.file;
  return out + " sha256=" + s.sha256;
}

Status accept_statement(const Statement& s, const Expected& e) {
  if (s.target != e.target) {
    return Error{"The update server offers a release for another system (" + s.target +
                 "); it is not installed"};
  }
  auto signed_version = parse_version(s.version);
  auto offered = parse_version(e.offered_version);
  auto running = parse_version(e.running_version);
  if (!signed_version) return unstated("has no valid version: " + signed_version.error());
  if (!running) return Error{"This program's own version cannot be read: " + running.error()};
  // The same precedence is not enough: "1.0.5+other" is another build of 1.0.5.
  if (!offered || without_v(e.offered_version) != s.version) {
    return Error{"The update server offers version " + without_v(e.offered_version) +
                 ", but its signature is for version " + s.version + "; it is not installed"};
  }
  // Equal precedence is refused as well. With 1.0.5 running, both 1.0.5 and 1.0.5-rc.1 stop here,
  // while 1.0.6 goes on.
  if (int order = compare(*signed_version, *running); order <= 0) {
    return Error{"The update server offers version " + s.version +
                 (order < 0 ? ", older than the installed " : ", which is not newer than the installed ") +
                 std::string(e.running_version) + "; it is not installed"};
  }
  if (e.newest_seen) {
    auto newest = parse_version(*e.newest_seen);
    // Only a strictly older release is refused, so one that was seen but not installed can be
    // offered again. With 1.0.3 running and 1.0.5 seen, 1.0.4 is refused and 1.0.5 passes. A
    // remembered version that does not parse is passed over.
    if (newest && compare(*signed_version, *newest) < 0) {
      return Error{"The update server offers version " + s.version + ", older than version " +
                   *e.newest_seen + " it offered before; it is not installed"};
    }
  }
  return ok_status();
}

}  // namespace updater
