/*
 * Turns the members of one call's JSON arguments into typed values, or into an error naming the
 * command and the key. The typed readers pass a converter to the templates required or optional,
 * which look the member up, refuse a key given twice and wrap the converter's complaint through
 * fail. The converters see only the value, so they know nothing of commands or keys.
 */
#include "util/call_args.h"

namespace call_args {

Error fail(std::string_view command, std::string_view key, std::string_view why) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) +
               "`: " + std::string(why)};
}

Error Reader::fail(std::string_view key, std::string_view why) const {
  return call_args::fail(command_, key, why);
}

Error Reader::missing(std::string_view key) const {
  // The command and key come twice in the full text: "invalid args `id` for command `open`:
  // command open missing required key id".
  return fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

const json* Reader::member(std::string_view key) const {
  // Arguments that are not an object count as having no members, so a required key is reported
  // missing.
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

const json* Reader::given(std::string_view key) const {
  const json* v = member(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

std::optional<std::string_view> Reader::duplicate_in(std::string_view key) const {
  if (duplicates_ == nullptr) return std::nullopt;
  auto it = duplicates_->find(key);
  if (it == duplicates_->end()) return std::nullopt;
  // The view points into the duplicates map, so it must not outlive that map.
  return std::string_view(it->second);
}

Result<std::string> Reader::string(std::string_view key) const {
  return required<std::string>(key, json_read::as_string);
}

Result<std::string> Reader::string_or(std::string_view key, std::string fallback) const {
  // Only absent or null gives the fallback; a member of another type is still an error.
  if (given(key) == nullptr) return fallback;
  return string(key);
}

Result<std::optional<std::int64_t>> Reader::optional_i64(std::string_view key) const {
  return optional<std::int64_t>(key, json_read::as_i64);
}

Result<double> Reader::number(std::string_view key) const {
  return required<double>(key, as_number);
}

Result<std::vector<std::string>> Reader::strings(std::string_view key) const {
  return required<std::vector<std::string>>(key, as_strings);
}

Result<double> as_number(const json& value) {
  if (!value.is_number()) return json_read::invalid_type(value, "a number");
  // Integers beyond 2^53 may be rounded, since a double cannot hold them all exactly.
  return value.get<double>();
}

Result<std::vector<std::string>> as_strings(const json& value) {
  if (!value.is_array()) return json_read::invalid_type(value, "a sequence of strings");
  std::vector<std::string> out;
  for (const auto& item : value) {
    // One wrong item fails the whole list, and the error describes that item, not the array. An
    // empty array gives an empty list.
    if (!item.is_string()) return json_read::invalid_type(item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace call_args
