/*
 * Takes typed values out of parsed JSON, words the refusals, and parses text while noting repeated
 * keys. The as_ readers test the type before they fetch the value, so a wrong type or a number out
 * of range comes back as an error text built on describe. parse_noting_duplicates has to listen to
 * the parser's events, because the finished object holds each key only once.
 */
#include "util/json_read.h"

#include <limits>
#include <set>
#include <vector>

namespace json_read {

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float:
      // dump gives the short form, "2.5", where std::to_string would give "2.500000".
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

Error invalid_type(const json& value, std::string_view expected) {
  return Error{"invalid type: " + describe(value) + ", expected " + std::string(expected)};
}
Error missing_field(std::string_view field) {
  return Error{"missing field `" + std::string(field) + "`"};
}
Error duplicate_field(std::string_view field) {
  return Error{"duplicate field `" + std::string(field) + "`"};
}

Result<std::string> as_string(const json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> as_bool(const json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<std::int64_t> as_i64(const json& v) {
  // is_number_integer is true for unsigned values as well, hence the second test. The parser
  // stores non-negative integers as unsigned, so a parsed 3 takes the next branch and a parsed -3
  // this one.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775808, one above the largest int64, would turn negative in the cast below.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return Error{"invalid value: " + describe(v) + ", expected i64"};
    }
    return static_cast<std::int64_t>(u);
  }
  return invalid_type(v, "i64");
}

Result<std::uint64_t> as_u64(const json& v) {
  // Unsigned is tested first, so the next branch sees only signed storage, which can still hold a
  // non-negative number when code built the value.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i < 0) return Error{"invalid value: " + describe(v) + ", expected u64"};
    return static_cast<std::uint64_t>(i);
  }
  return invalid_type(v, "u64");
}

Result<Parsed> parse_noting_duplicates(std::string_view text) {
  Parsed out;
  // One set of keys per object still open, the innermost last, so the same key in a nested or
  // neighbouring object is no repeat.
  std::vector<std::set<std::string>> open_objects;
  std::string top_key;
  auto on_event = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        const auto& key = parsed.get_ref<const std::string&>();
        // Depth 1 is a key of the outermost object; deeper repeats are filed under it.
        if (depth == 1) top_key = key;
        if (!open_objects.empty() && !open_objects.back().insert(key).second) {
          // {"a":{"x":1,"x":2}} records a → x, and {"a":1,"a":2} records a → a. try_emplace keeps
          // the first repeat found under a member.
          out.duplicates.try_emplace(top_key, key);
        }
        break;
      }
      default:
        break;
    }
    // Returning false would make the parser discard the element.
    return true;
  };
  try {
    out.value = json::parse(text.begin(), text.end(), on_event);
  } catch (const json::exception& e) {
    return Error{e.what()};
  }
  return out;
}

}  // namespace json_read
