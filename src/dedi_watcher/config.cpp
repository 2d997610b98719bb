#include "dedi_watcher/config.h"

#include "util/json_read.h"

namespace dedi_watcher {

namespace {

using json_read::json;

Result<WatchLabels> parse_labels(const json& v) {
  if (!v.is_object()) return json_read::invalid_type(v, "struct WatchLabels");
  WatchLabels labels;
  const std::pair<std::string_view, std::string*> keys[] = {
      {"newMessage", &labels.new_message},
      {"noSubject", &labels.no_subject},
      {"summary", &labels.summary},
  };
  for (auto [key, target] : keys) {
    auto it = v.find(key);
    if (it == v.end()) continue;
    auto s = json_read::as_string(*it);
    if (!s) return Error{s.error()};
    *target = std::move(*s);
  }
  return labels;
}

Result<WatchAccount> parse_account(const json& v) {
  if (!v.is_object()) return json_read::invalid_type(v, "struct WatchAccount");
  WatchAccount account;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"accountId", &account.account_id},
      {"email", &account.email},
      {"token", &account.token},
  };
  for (auto [key, target] : texts) {
    auto it = v.find(key);
    if (it == v.end()) return json_read::missing_field(key);
    auto s = json_read::as_string(*it);
    if (!s) return Error{s.error()};
    *target = std::move(*s);
  }
  if (auto it = v.find("baseUrl"); it != v.end() && !it->is_null()) {
    auto s = json_read::as_string(*it);
    if (!s) return Error{s.error()};
    account.base_url = std::move(*s);
  }
  if (auto it = v.find("notify"); it != v.end()) {
    auto b = json_read::as_bool(*it);
    if (!b) return Error{b.error()};
    account.notify = *b;
  }
  return account;
}

}  // namespace

Result<WatchConfig> parse_watch_config(const nlohmann::json& v, std::optional<std::string_view> duplicate) {
  if (duplicate) return json_read::duplicate_field(*duplicate);
  if (!v.is_object()) return json_read::invalid_type(v, "struct WatchConfig");
  WatchConfig config;

  auto base = v.find("baseUrl");
  if (base == v.end()) return json_read::missing_field("baseUrl");
  auto base_text = json_read::as_string(*base);
  if (!base_text) return Error{base_text.error()};
  config.base_url = std::move(*base_text);

  auto enabled = v.find("enabled");
  if (enabled == v.end()) return json_read::missing_field("enabled");
  auto enabled_value = json_read::as_bool(*enabled);
  if (!enabled_value) return Error{enabled_value.error()};
  config.enabled = *enabled_value;

  auto interval = v.find("intervalSecs");
  if (interval == v.end()) return json_read::missing_field("intervalSecs");
  auto interval_value = json_read::as_u64(*interval);
  if (!interval_value) return Error{interval_value.error()};
  config.interval_secs = *interval_value;

  auto accounts = v.find("accounts");
  if (accounts == v.end()) return json_read::missing_field("accounts");
  if (!accounts->is_array()) return json_read::invalid_type(*accounts, "a sequence");
  for (const auto& item : *accounts) {
    auto account = parse_account(item);
    if (!account) return Error{account.error()};
    config.accounts.push_back(std::move(*account));
  }

  if (auto labels = v.find("labels"); labels != v.end()) {
    auto parsed = parse_labels(*labels);
    if (!parsed) return Error{parsed.error()};
    config.labels = std::move(*parsed);
  }
  return config;
}

std::string account_base_url(const WatchConfig& config, const WatchAccount& account) {
  std::string base = account.base_url && !account.base_url->empty() ? *account.base_url : config.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace dedi_watcher
