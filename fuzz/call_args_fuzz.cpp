// A command's argument text as the page may send it, read the way the dispatcher reads it
// (parsed noting keys given twice, then each command's keys through call_args::Reader with the
// command's own converters). Nothing may throw; every refusal is the reader's one wording; what
// is accepted holds exactly what the text said and reads back the same from its own JSON form.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "commands/native_notification_request.h"
#include "dedi_watcher/config.h"
#include "util/call_args.h"
#include "util/json_read.h"

namespace {

using nlohmann::json;

// Aborting makes libFuzzer report a crash and keep the input that caused it; the message tells
// which rule was broken.
[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "call_args fuzz: %s\n", what);
  std::abort();
}

// An ordinary function rather than assert, so the rules are still checked in builds that define
// NDEBUG.
void check(bool holds, const char* what) {
  if (!holds) violated(what);
}

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal
// instead of throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Every refusal of `key` names the key and the command and says why.
template <class T>
void check_refusal(const call_args::Reader& args, std::string_view key, const Result<T>& read) {
  if (read) return;
  // For the key count of watcher_set_unread this gives "invalid args `count` for command
  // `watcher_set_unread`: ", and the reason must follow it.
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + std::string(args.command()) + "`: ";
  check(starts_with(read.error(), prefix), "a refusal without the reader's wording");
  check(read.error().size() > prefix.size(), "a refusal that does not say why");
  if (args.member(key) == nullptr) {
    check(read.error() ==
              prefix + "command " + std::string(args.command()) + " missing required key " + std::string(key),
          "an absent key refused with another reason");
  }
}

// A key given twice is never read.
template <class T>
void check_duplicate(const call_args::Reader& args, const json_read::Parsed& parsed, std::string_view key,
                     const Result<T>& read) {
  // duplicates maps a top-level member to the key repeated under it. In
  // {"config":{"enabled":true,"enabled":false}} the entry for config names enabled, and reading
  // config must fail with that field in the reason. An absent member is left to check_refusal.
  auto dup = parsed.duplicates.find(key);
  if (dup == parsed.duplicates.end() || args.member(key) == nullptr) return;
  check(!read, "a member with a key given twice was read");
  check(read.error().find("duplicate field `" + dup->second + "`") != std::string::npos,
        "a key given twice refused with another reason");
}

// Writes an account in the form the page uses. generation is left out because it must not come
// from the page, and baseUrl appears only when set, so an unset one stays unset when read back.
json account_json(const dedi_watcher::WatchAccount& a) {
  json out = {{"accountId", a.account_id}, {"email", a.email}, {"token", a.token}, {"notify", a.notify}};
  if (a.base_url) out["baseUrl"] = *a.base_url;
  return out;
}

// Writes labels even when they are the defaults, so reading the form back must give the same
// configuration whether labels were spelled out or omitted.
json config_json(const dedi_watcher::WatchConfig& c) {
  json accounts = json::array();
  for (const auto& a : c.accounts) accounts.push_back(account_json(a));
  return {{"baseUrl", c.base_url},
          {"enabled", c.enabled},
          {"intervalSecs", c.interval_secs},
          {"accounts", accounts},
          {"labels",
           {{"newMessage", c.labels.new_message},
            {"noSubject", c.labels.no_subject},
            {"summary", c.labels.summary}}}};
}

void check_watcher_configure(const json_read::Parsed& parsed) {
  call_args::Reader args("watcher_configure", parsed.value, &parsed.duplicates);
  // The lambda fixes the second argument, since the reader calls a converter with the JSON value
  // alone.
  auto config = args.required<dedi_watcher::WatchConfig>(
      "config", [](const json& v) { return dedi_watcher::parse_watch_config(v, std::nullopt); });
  check_refusal(args, "config", config);
  check_duplicate(args, parsed, "config", config);
  if (!config) return;
  // Accepting config implies that the member exists, so the pointer is not null here.
  const json& v = *args.member("config");
  check(v.is_object(), "a configuration read from something other than a map");
  // at and get throw on a missing key or an incompatible type. The catch in LLVMFuzzerTestOneInput
  // turns that into a failure, so a configuration accepted without its baseUrl is caught as well.
  check(v.at("baseUrl").get<std::string>() == config->base_url, "baseUrl not as given");
  check(v.at("enabled").get<bool>() == config->enabled, "enabled not as given");
  check(v.at("intervalSecs").get<std::uint64_t>() == config->interval_secs, "intervalSecs not as given");
  const json& accounts = v.at("accounts");
  // Comparing the sizes first keeps the index below within both lists.
  check(accounts.size() == config->accounts.size(), "accounts lost or added");
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const auto& a = config->accounts[i];
    const json& given = accounts[i];
    check(given.at("accountId").get<std::string>() == a.account_id &&
              given.at("email").get<std::string>() == a.email &&
              given.at("token").get<std::string>() == a.token,
          "an account's texts not as given");
    auto notify = given.find("notify");
    // An account that omits notify is read as wanting notifications.
    check(a.notify == (notify == given.end() ? true : notify->get<bool>()),
          "an account's notify not as given");
    auto base = given.find("baseUrl");
    // A null baseUrl counts the same as an absent one: the account then has none of its own.
    check(a.base_url.has_value() == (base != given.end() && !base->is_null()),
          "an account's baseUrl not as given");
    check(a.generation == 0, "a generation read from the page");
    const std::string effective = dedi_watcher::account_base_url(*config, a);
    check(effective.empty() || effective.back() != '/', "a base URL ending in a slash");
  }
  if (!v.contains("labels"))
    check(config->labels == dedi_watcher::WatchLabels::defaults(), "labels not the defaults");

  // If parsing changes a value, parsing the result again must change nothing further, or the two
  // configurations would differ.
  auto again = dedi_watcher::parse_watch_config(config_json(*config));
  check(again.ok() && *again == *config, "a configuration does not read back from its own form");
}

void check_notification(const json_read::Parsed& parsed) {
  call_args::Reader args("show_native_notification", parsed.value, &parsed.duplicates);
  auto payload =
      args.required<commands::NativeNotificationRequest>("payload", commands::parse_notification_request);
  check_refusal(args, "payload", payload);
  check_duplicate(args, parsed, "payload", payload);
  if (!payload) return;
  const json& v = *args.member("payload");
  check(
      v.at("title").get<std::string>() == payload->title && v.at("body").get<std::string>() == payload->body,
      "title or body not as given");
  auto extra = v.find("extra");
  // A null extra and an absent one both leave the field empty. Anything else must be an object to
  // be accepted, so "extra": 5 has to make the whole payload a refusal.
  if (extra == v.end() || extra->is_null()) {
    check(!payload->extra, "an extra from nothing");
  } else {
    check(payload->extra && payload->extra->is_object() && *payload->extra == *extra, "extra not as given");
  }
  json form = {{"title", payload->title}, {"body", payload->body}};
  if (payload->extra) form["extra"] = *payload->extra;
  auto again = commands::parse_notification_request(form);
  check(again && again->title == payload->title && again->body == payload->body &&
            again->extra == payload->extra,
        "a notification request does not read back from its own form");
}

// The two keys are read independently, so a refused accountId does not keep count from being
// checked.
void check_unread(const json_read::Parsed& parsed) {
  call_args::Reader args("watcher_set_unread", parsed.value, &parsed.duplicates);
  auto account = args.required<std::string>("accountId", json_read::as_string);
  check_refusal(args, "accountId", account);
  check_duplicate(args, parsed, "accountId", account);
  if (account) check(args.member("accountId")->get<std::string>() == *account, "accountId not as given");
  auto count = args.required<std::int64_t>("count", json_read::as_i64);
  check_refusal(args, "count", count);
  check_duplicate(args, parsed, "count", count);
  if (count) {
    const json& c = *args.member("count");
    check(c.is_number_integer(), "a count read from something other than an integer");
    // The parser stores non-negative integers as unsigned. Given 9223372036854775808, a reader
    // that merely cast it would return the lowest int64, which casts back to the same unsigned
    // number; the test for *count >= 0 is what exposes it.
    check(c.is_number_unsigned() ? c.get<std::uint64_t>() == static_cast<std::uint64_t>(*count) && *count >= 0
                                 : c.get<std::int64_t>() == *count,
          "count not as given");
  }
}

// Besides name, this reads id, names and n from the same arguments to exercise the reader's
// methods for optional integers, lists of texts and plain numbers.
void check_secret(const json_read::Parsed& parsed) {
  call_args::Reader args("secret_store_set", parsed.value, &parsed.duplicates);
  auto name = args.string("name");
  check_refusal(args, "name", name);
  check_duplicate(args, parsed, "name", name);
  auto fallback = args.string_or("name", "fallback");
  if (args.given("name") == nullptr) {
    check(fallback && *fallback == "fallback", "an absent text without its fallback");
  } else {
    // The fallback stands in for a name that was not given. A given name that string refuses must
    // be refused by string_or too, not quietly replaced.
    check(fallback.ok() == name.ok(), "string_or and string disagree on a given text");
  }
  auto id = args.optional_i64("id");
  check_refusal(args, "id", id);
  // Two layers are tested: the read succeeds, and the optional inside it is empty.
  if (args.given("id") == nullptr) check(id && !*id, "an absent number read as something");
  auto names = args.strings("names");
  check_refusal(args, "names", names);
  if (names) {
    const json& given = *args.member("names");
    check(given.size() == names->size(), "a list of texts lost or gained items");
    for (std::size_t i = 0; i < names->size(); ++i)
      check(given[i] == (*names)[i], "a list item not as given");
  }
  auto number = args.number("n");
  check_refusal(args, "n", number);
  if (number) check(args.member("n")->is_number(), "a number read from something else");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // An empty argument text stands for no arguments, as the dispatcher reads it.
    const std::string_view args_json = text.empty() ? std::string_view("{}") : text;
    auto parsed = json_read::parse_noting_duplicates(args_json);
    // The library's own accept is the yardstick. A key given twice is still valid JSON, so such a
    // text must parse and have the repetition noted rather than be refused here.
    check(parsed.ok() == json::accept(args_json), "the reader and the parser disagree on what is JSON");
    if (!parsed) {
      check(!parsed.error().empty(), "a refused text without a reason");
      return 0;
    }
    // A value's own JSON form has no key twice and reads back to the same value.
    auto again = json_read::parse_noting_duplicates(parsed->value.dump());
    // dump writes each key of an object once, so the second pass must note no duplicates even
    // where the first did.
    check(again && again->duplicates.empty() && again->value == parsed->value, "a value does not read back");
    // A repetition inside a top-level list, as in [{"a":1,"a":2}], has no top-level member to be
    // looked up by, so the test applies to objects alone.
    if (parsed->value.is_object()) {
      for (const auto& [top, key] : parsed->duplicates) {
        check(parsed->value.contains(top), "a duplicate noted under a member that is not there");
        (void)key;
      }
    }
    // Each command reads the same arguments. A text that suits one is usually refused by the
    // others, which puts their refusals to the test as well.
    check_watcher_configure(*parsed);
    check_notification(*parsed);
    check_unread(*parsed);
    check_secret(*parsed);
  } catch (const std::exception& e) {
    // Exceptions from the checks' own at and get calls also end here, so a disagreement about a
    // type or a missing key counts as a failure.
    std::fprintf(stderr, "call_args fuzz: exception escaped: %s\n", e.what());
    std::abort();
  }
  return 0;
}
