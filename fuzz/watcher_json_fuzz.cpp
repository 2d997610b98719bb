// A mail service answer as the watcher reads it: the depth guard first, then the plain parser,
// as fetch_json does; then the folder tree's INBOX count, message uids and the fresh-mail
// decision over successive cycles.
//
// The text is read as one answer; when it is a list of lists, each inner list is also one
// cycle's INBOX page in turn, on one account's Seen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dedi_watcher/poll.h"
#include "util/json_depth.h"

namespace {

using dedi_watcher::kMaxJsonDepth;
using nlohmann::json;

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "watcher_json fuzz: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) violated(what);
}

// Whether any object in the text names a key twice: the parsed value then keeps only the last.
bool has_duplicate_keys(const std::string& body) {
  std::vector<std::set<std::string>> keys;
  bool twice = false;
  json::parser_callback_t note = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) keys.emplace_back();
    if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (event == json::parse_event_t::key && !keys.empty() &&
        !keys.back().insert(parsed.get<std::string>()).second)
      twice = true;
    return true;
  };
  (void)json::parse(body, note, /*allow_exceptions=*/false);
  return twice;
}

// How deeply a parsed value nests arrays and objects, without recursing.
std::size_t depth_of(const json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [v, above] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, above + 1);
    for (const auto& child : *v) stack.emplace_back(&child, above + 1);
  }
  return deepest;
}

// Every folder in a tree, as inbox_unread may meet it: list items, and the items of their
// `children` lists.
std::vector<const json*> folders_in(const json& tree) {
  std::vector<const json*> out;
  std::vector<const json*> lists{&tree};
  while (!lists.empty()) {
    const json* list = lists.back();
    lists.pop_back();
    if (!list->is_array()) continue;
    for (const auto& folder : *list) {
      if (!folder.is_object()) continue;
      out.push_back(&folder);
      if (auto c = folder.find("children"); c != folder.end()) lists.push_back(&*c);
    }
  }
  return out;
}

bool is_inbox(const json& folder) {
  auto role = folder.find("role");
  if (role != folder.end() && role->is_string() && role->get<std::string>() == "inbox") return true;
  auto name = folder.find("name");
  if (name == folder.end() || !name->is_string()) return false;
  std::string n = name->get<std::string>();
  for (char& c : n) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return n == "inbox";
}

void check_inbox_unread(const json& tree) {
  const std::int64_t count = dedi_watcher::inbox_unread(tree);
  check(count >= 0, "a negative unread count");
  if (!tree.is_array()) check(count == 0, "a count from something that is no folder list");
  if (count == 0) return;
  // A positive count is the unreadCount of an INBOX somewhere in the tree.
  bool found = false;
  for (const json* folder : folders_in(tree)) {
    if (!is_inbox(*folder)) continue;
    auto c = folder->find("unreadCount");
    if (c == folder->end() || !c->is_number_integer()) continue;
    if (c->is_number_unsigned()
            ? (c->get<std::uint64_t>() == static_cast<std::uint64_t>(count) ||
               (count == INT64_MAX && c->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
            : c->get<std::int64_t>() == count) {
      found = true;
      break;
    }
  }
  check(found, "a count that no INBOX in the tree holds");
}

void check_uid(const json& summary) {
  auto uid = dedi_watcher::uid_of(summary);
  if (!uid) return;
  const json& given = summary.at("uid");
  check(!given.is_number_float() && !given.is_boolean() && !given.is_structured(),
        "a uid from a non-integer");
  if (given.is_number_integer()) {
    check(given.is_number_unsigned() ? given.get<std::uint64_t>() == *uid : given.get<std::int64_t>() >= 0,
          "uid not as given");
  }
  // The uid reads back from both its forms.
  check(dedi_watcher::uid_of(json{{"uid", *uid}}) == uid, "a uid does not read back as a number");
  check(dedi_watcher::uid_of(json{{"uid", std::to_string(*uid)}}) == uid, "a uid does not read back as text");
  check(dedi_watcher::uid_of(json{{"uid", " +" + std::to_string(*uid) + "\n"}}) == uid,
        "a uid with a sign and white space does not read back");
}

// One cycle's fresh-mail decision against what the cycles before it reported.
struct Cycles {
  dedi_watcher::Seen seen;
  // What was reported since the last baseline: never reported again until the next.
  std::set<std::uint64_t> reported;

  void run(const json& messages) {
    const dedi_watcher::Seen before = seen;
    std::vector<std::uint64_t> uids;
    std::uint64_t top = 0;
    if (messages.is_array()) {
      for (const auto& summary : messages) {
        if (auto uid = dedi_watcher::uid_of(summary)) {
          uids.push_back(*uid);
          top = std::max(top, *uid);
        }
      }
    }
    auto fresh = dedi_watcher::take_fresh(messages, seen);
    check(seen.seen_uids.size() <= dedi_watcher::kSeenLimit, "seen_uids over its limit");
    const bool baseline = before.max_uid == 0 || (top != 0 && top < before.max_uid);
    if (baseline) {
      check(fresh.empty(), "a baseline reported mail");
      check(seen.max_uid == top, "a baseline mark that is not the highest uid");
      std::vector<std::uint64_t> first(uids.begin(),
                                       uids.begin() + std::min(uids.size(), dedi_watcher::kSeenLimit));
      check(seen.seen_uids == first, "a baseline that does not record the page's uids");
      reported.clear();
    } else {
      check(seen.max_uid == std::max(before.max_uid, top), "the mark is not the highest uid seen");
    }
    const std::set<std::uint64_t> known(before.seen_uids.begin(), before.seen_uids.end());
    std::map<std::uint64_t, std::size_t> listed;
    for (auto uid : uids) ++listed[uid];
    std::map<std::uint64_t, std::size_t> taken;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      const auto& f = fresh[i];
      check(i == 0 || fresh[i - 1].uid >= f.uid, "fresh mail not newest first");
      check(f.uid > before.max_uid && !known.contains(f.uid), "mail at or below the mark, or seen, reported");
      check(!reported.contains(f.uid), "mail reported twice");
      check(dedi_watcher::uid_of(f.summary) == f.uid, "a fresh summary that does not carry its uid");
      check(f.uid <= seen.max_uid, "reported mail above the new mark");
      ++taken[f.uid];
    }
    // Every summary above the mark and not seen is reported, once per time it is listed.
    if (!baseline) {
      for (const auto& [uid, n] : listed) {
        const bool is_fresh = uid > before.max_uid && !known.contains(uid);
        check(taken[uid] == (is_fresh ? n : 0), "mail above the mark not reported");
      }
    }
    for (const auto& f : fresh) reported.insert(f.uid);
    // The same page on the next cycle has nothing fresh.
    dedi_watcher::Seen copy = seen;
    check(dedi_watcher::take_fresh(messages, copy).empty(), "the same page reported mail twice");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool shallow = json_depth::within(text, kMaxJsonDepth);
    // The parser itself does not recurse (nor does freeing its value), so what the guard
    // refuses can be parsed here to learn whether it was really too deep.
    const std::string body(text);
    json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // The parser stops at a NUL byte, and keeps only the last of a key given twice (whose other
    // value may nest deeper); the guard counts every character, so there it only bounds.
    const bool exact = body.find('\0') == std::string::npos && !has_duplicate_keys(body);
    if (!shallow) {
      check(!exact || value.is_discarded() || depth_of(value) > kMaxJsonDepth,
            "the guard refuses a value within the limit");
      return 0;
    }
    if (value.is_discarded()) return 0;
    const std::size_t depth = depth_of(value);
    check(depth <= kMaxJsonDepth, "a value deeper than the guard allows");
    if (exact) {
      check(json_depth::within(text, depth), "the guard refuses a value at its own depth");
      if (depth > 0) check(!json_depth::within(text, depth - 1), "the guard misses a level");
    }

    check_inbox_unread(value);
    check_uid(value);
    if (value.is_array()) {
      for (const auto& item : value) check_uid(item);
    }

    // The INBOX page: its `messages` list, as poll_account takes it, or the value itself.
    Cycles cycles;
    const json* messages = &value;
    if (value.is_object()) {
      if (auto m = value.find("messages"); m != value.end()) messages = &*m;
    }
    cycles.run(*messages);
    cycles.run(*messages);
    if (value.is_array()) {
      for (const auto& page : value) {
        if (page.is_array()) cycles.run(page);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "watcher_json fuzz: exception escaped: %s\n", e.what());
    std::abort();
  }
  return 0;
}
