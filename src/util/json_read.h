// Reading typed values out of JSON with the error descriptions a strict JSON reader gives
// ("invalid type: floating point `2.5`, expected i64"), and parsing JSON text while noting keys
// given twice, which the plain parser would silently collapse.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace json_read {

using nlohmann::json;

// "floating point `2.5`", "string \"3\"", "sequence", "map", "null", ...
std::string describe(const json& value);
Error invalid_type(const json& value, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);

Result<std::string> as_string(const json& value);
Result<bool> as_bool(const json& value);
Result<std::int64_t> as_i64(const json& value);
Result<std::uint64_t> as_u64(const json& value);

// JSON text parsed into a value, with the first key found twice inside each top-level member
// (or the member's own key when the member itself is repeated).
// nlohmann::json's destructor is noexcept; the check sees the allocation inside it and cannot
// know it never throws there.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Parsed {
  json value;
  std::map<std::string, std::string, std::less<>> duplicates;
};
Result<Parsed> parse_noting_duplicates(std::string_view text);

}  // namespace json_read
