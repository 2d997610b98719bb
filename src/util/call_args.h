// One call's arguments as the page sent them, read by key: the program's commands and the shell's
// facilities read theirs with this one reader, so every failure has one wording,
//   invalid args `{key}` for command `{command}`: {why}
// where {why} is the strict reader's description ("command {command} missing required key {key}",
// "invalid type: integer `3`, expected a string", "duplicate field `x`").
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_read.h"
#include "util/result.h"

namespace call_args {

using nlohmann::json;

// The one wording of an argument's failure.
Error fail(std::string_view command, std::string_view key, std::string_view why);

class Reader {
 public:
  // `duplicates`: keys given twice, per top-level member (json_read::parse_noting_duplicates);
  // a member with one fails to read.
  Reader(std::string_view command, const json& value,
         const std::map<std::string, std::string, std::less<>>* duplicates = nullptr)
      : command_(command), value_(value), duplicates_(duplicates) {}

  Error fail(std::string_view key, std::string_view why) const;
  Error missing(std::string_view key) const;

  // The member under `key`, or nullptr when it is absent.
  const json* member(std::string_view key) const;
  // The same, with null standing for absent.
  const json* given(std::string_view key) const;

  // A required member, converted by `convert` (json → Result<T>); null is handed to `convert`,
  // which says whether it means anything.
  template <class T, class Convert>
  Result<T> required(std::string_view key, Convert convert) const {
    const json* v = member(key);
    if (v == nullptr) return missing(key);
    if (auto dup = duplicate_in(key)) return fail(key, json_read::duplicate_field(*dup).text);
    Result<T> out = convert(*v);
    if (!out) return fail(key, out.error());
    return out;
  }

  // An optional member: absent or null is nullopt.
  template <class T, class Convert>
  Result<std::optional<T>> optional(std::string_view key, Convert convert) const {
    if (given(key) == nullptr) return std::optional<T>{};
    auto out = required<T>(key, convert);
    if (!out) return Error{out.error()};
    return std::optional<T>{std::move(*out)};
  }

  // Conveniences over the strict readers of json_read.
  Result<std::string> string(std::string_view key) const;
  Result<std::string> string_or(std::string_view key, std::string fallback) const;
  Result<std::optional<std::int64_t>> optional_i64(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  Result<std::vector<std::string>> strings(std::string_view key) const;

  std::string_view command() const { return command_; }
  const json& all() const { return value_; }

 private:
  std::optional<std::string_view> duplicate_in(std::string_view key) const;

  std::string_view command_;
  const json& value_;
  const std::map<std::string, std::string, std::less<>>* duplicates_;
};

// A number of any kind, as a double.
Result<double> as_number(const json& value);
// A list of texts.
Result<std::vector<std::string>> as_strings(const json& value);

}  // namespace call_args
