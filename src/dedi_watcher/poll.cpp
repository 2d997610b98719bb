#include "dedi_watcher/poll.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_set>

#include "commands/registry.h"
#include "dedi_watcher/unread.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "util/diag.h"
#include "util/json_depth.h"

namespace dedi_watcher {

namespace {

using nlohmann::json;
namespace events = commands::events;

constexpr const char* kInbox = "INBOX";

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  auto start = s.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  auto end = s.find_last_not_of(kSpace);
  return s.substr(start, end - start + 1);
}

std::string text_field(const json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += with.size()) {
    text.replace(pos, what.size(), with);
  }
  return text;
}

// Emits only while the cycle's copy of the account is current, under the CONFIG lock: once
// configure has removed the account (or the cycle dropped it), nothing more about it reaches the
// page from this cycle.
void emit_for(const WatchAccount& account, std::string_view event, const json& payload) {
  platform::App app = APP.get();
  if (!app) return;
  while_current(account, [&] { (void)app->emit(event, payload); });
}

// Whether new-mail notifications may be shown in this cycle.
bool notifications_allowed(const WatchConfig& config) {
  if (!config.enabled) return false;
  std::string status = notifications::authorization_status();
  return status == "authorized" || status == "provisional" || status == "ephemeral";
}

void notify_fresh(const WatchConfig& config, const WatchAccount& account,
                  const std::vector<FreshMessage>& fresh) {
  const std::size_t singles = std::min(fresh.size(), kHandledPerCycle);
  for (std::size_t i = 0; i < singles; ++i) {
    // Showing one blocks for a while; the account may be removed meanwhile.
    if (!is_current(account)) return;
    const json& summary = fresh[i].summary;
    const json from = summary.is_object() && summary.contains("from") ? summary.at("from") : json();
    std::string title(trim(text_field(from, "name")));
    if (title.empty()) title = std::string(trim(text_field(from, "address")));
    if (title.empty()) title = config.labels.new_message;
    std::string body(trim(text_field(summary, "subject")));
    if (body.empty()) body = config.labels.no_subject;

    json info = {{"accountId", account.account_id},     {"email", account.email}, {"folder", kInbox},
                 {"uid", std::to_string(fresh[i].uid)}, {"from", title},          {"subject", body}};
    if (summary.is_object() && summary.contains("uuid") && summary.at("uuid").is_string()) {
      info["uuid"] = summary.at("uuid");
    }
    Status shown = notifications::show_notification(title, body, info);
    if (!shown) diag::line("could not show a new-mail notification: " + shown.error());
  }
  if (fresh.size() > kHandledPerCycle && is_current(account)) {
    json info = {{"accountId", account.account_id}, {"email", account.email}, {"folder", kInbox}};
    (void)notifications::show_notification(
        account.email, replace_all(config.labels.summary, "{count}", std::to_string(fresh.size())), info);
  }
}

// One account's part of the cycle; every failure stays inside it. The account may leave the
// configuration while a request is out: from then on nothing is written, emitted or shown for it.
void poll_account(http::Client& client, const WatchConfig& config, const WatchAccount& account,
                  bool may_notify) {
  const std::string base = account_base_url(config, account);
  auto current = [&account] { return is_current(account); };

  std::optional<std::int64_t> inbox_count;
  Fetched folders = fetch_json(client, base, account.token, "/api/dedi/folders");
  if (folders.kind == Fetched::Kind::SessionLost) {
    drop_account(account);
    return;
  }
  if (folders.kind == Fetched::Kind::Json) {
    inbox_count = inbox_unread(folders.value);
    report_unread(account.account_id, *inbox_count, current);
    emit_for(account, events::kFolders, json{{"accountId", account.account_id}, {"folders", folders.value}});
  }
  if (!current()) return;

  Fetched page = fetch_json(client, base, account.token, "/api/dedi/messages?folder=INBOX&page=1");
  if (page.kind == Fetched::Kind::SessionLost) {
    drop_account(account);
    return;
  }
  if (page.kind != Fetched::Kind::Json || !current()) return;
  if (compact(page.value).size() <= kMaxListPayloadBytes) {
    emit_for(
        account, events::kMessages,
        json{{"accountId", account.account_id}, {"folder", kInbox}, {"filter", "all"}, {"list", page.value}});
  }

  if (!page.value.is_object()) return;
  auto messages = page.value.find("messages");
  if (messages == page.value.end() || !messages->is_array() || messages->empty()) return;

  if (!current()) return;
  std::vector<FreshMessage> fresh =
      SEEN.with([&](auto& seen) { return take_fresh(*messages, seen[account.account_id]); });
  if (!current()) {
    // Removed while the entry was written: configure's prune may have come first. Only this cycle
    // writes SEEN, so the entry is this one's to take back.
    SEEN.with([&](auto& seen) {
      if (auto it = seen.find(account.account_id); it != seen.end()) seen.erase(it);
    });
    return;
  }
  if (fresh.empty()) return;

  if (inbox_count) {
    UNREAD_CLAIMS.with([&](auto& claims) {
      if (auto it = claims.find(account.account_id); it != claims.end()) claims.erase(it);
    });
    report_unread(account.account_id, *inbox_count, current);
  }

  for (std::size_t i = 0; i < std::min(fresh.size(), kHandledPerCycle); ++i) {
    if (!current()) return;
    std::string path = "/api/dedi/message/" + std::to_string(fresh[i].uid) + "?folder=INBOX&safe=1&peek=1";
    Fetched message = fetch_json(client, base, account.token, path);
    if (message.kind != Fetched::Kind::Json || compact(message.value).size() > kMaxMessagePayloadBytes)
      continue;
    emit_for(account, events::kMessagePrefetched,
             json{{"accountId", account.account_id},
                  {"folder", kInbox},
                  {"uid", fresh[i].uid},
                  {"message", std::move(message.value)}});
  }

  if (may_notify && account.notify) notify_fresh(config, account, fresh);

  emit_for(account, events::kNewDedi,
           json{{"accountId", account.account_id},
                {"email", account.email},
                {"folder", kInbox},
                {"count", fresh.size()}});
}

}  // namespace

std::uint64_t clamp_interval(std::uint64_t interval_secs) {
  return std::clamp(interval_secs, kMinWaitSecs, kMaxWaitSecs);
}

Fetched fetch_json(http::Client& client, const std::string& base_url, const std::string& token,
                   const std::string& path) {
  // A token that could end the header early never leaves the process.
  if (token.find_first_of("\r\n") != std::string::npos) return {};
  auto response = client.get(base_url + path, {"Accept: application/json", "Authorization: Bearer " + token});
  if (!response) return {};
  if (response->status == 401 || (response->status >= 300 && response->status <= 399)) {
    return {Fetched::Kind::SessionLost, {}};
  }
  if (response->status < 200 || response->status > 299) return {};
  if (!json_depth::within(response->body, kMaxJsonDepth)) return {};
  json value = json::parse(response->body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return {};
  return {Fetched::Kind::Json, std::move(value)};
}

std::optional<std::uint64_t> uid_of(const json& summary) {
  if (!summary.is_object()) return std::nullopt;
  auto it = summary.find("uid");
  if (it == summary.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)) : std::nullopt;
  }
  if (!it->is_string()) return std::nullopt;
  std::string_view text = trim(it->get_ref<const std::string&>());
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<FreshMessage> take_fresh(const json& messages, Seen& seen) {
  std::vector<std::pair<std::uint64_t, const json*>> with_uid;
  std::uint64_t top = 0;
  if (messages.is_array()) {
    for (const auto& summary : messages) {
      if (auto uid = uid_of(summary)) {
        with_uid.emplace_back(*uid, &summary);
        top = std::max(top, *uid);
      }
    }
  }

  if (seen.max_uid == 0 || (top != 0 && top < seen.max_uid)) {
    seen.max_uid = top;
    seen.seen_uids.clear();
    for (std::size_t i = 0; i < with_uid.size() && i < kSeenLimit; ++i)
      seen.seen_uids.push_back(with_uid[i].first);
    return {};
  }

  const std::uint64_t previous = seen.max_uid;
  seen.max_uid = std::max(previous, top);
  const std::unordered_set<std::uint64_t> known(seen.seen_uids.begin(), seen.seen_uids.end());
  std::vector<FreshMessage> fresh;
  for (const auto& [uid, summary] : with_uid) {
    if (uid > previous && !known.contains(uid)) fresh.push_back({uid, *summary});
  }
  std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.uid > b.uid; });
  for (const auto& f : fresh) seen.seen_uids.push_back(f.uid);
  if (seen.seen_uids.size() > kSeenLimit) {
    seen.seen_uids.erase(seen.seen_uids.begin(),
                         seen.seen_uids.end() - static_cast<std::ptrdiff_t>(kSeenKeep));
  }
  return fresh;
}

std::int64_t inbox_unread(const json& folders) {
  if (!folders.is_array()) return 0;
  for (const auto& folder : folders) {
    if (!folder.is_object()) continue;
    bool is_inbox =
        text_field(folder, "role") == "inbox" || ascii_iequals(text_field(folder, "name"), "inbox");
    if (is_inbox) {
      auto count = folder.find("unreadCount");
      if (count == folder.end()) return 0;
      if (count->is_number_unsigned()) {
        auto v = count->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
      }
      if (count->is_number_integer()) return std::max<std::int64_t>(count->get<std::int64_t>(), 0);
      return 0;
    }
    if (auto children = folder.find("children"); children != folder.end()) {
      std::int64_t found = inbox_unread(*children);
      if (found > 0) return found;
    }
  }
  return 0;
}

std::uint64_t poll_once(http::Client& client) {
  auto config = CONFIG.with([](const auto& current) { return current; });
  if (!config) return kUnconfiguredWaitSecs;
  const std::uint64_t wait = clamp_interval(config->interval_secs);
  if (config->accounts.empty()) return wait;
  const bool may_notify = notifications_allowed(*config);
  for (const auto& account : config->accounts) poll_account(client, *config, account, may_notify);
  return wait;
}

}  // namespace dedi_watcher
