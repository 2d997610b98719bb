#include "dedi_watcher/unread.h"

#include <algorithm>
#include <limits>
#include <string>

#include "dedi_watcher/state.h"

namespace dedi_watcher {

void set_unread(std::string_view account_id, std::int64_t count) {
  if (account_id.empty()) return;
  count = std::max<std::int64_t>(count, 0);
  UNREAD_COUNTS.with([&](auto& counts) { counts.insert_or_assign(std::string(account_id), count); });
  UNREAD_CLAIMS.with([&](auto& claims) {
    claims.insert_or_assign(std::string(account_id), UnreadClaim{count, now() + kClaimLifetime});
  });
  apply_badge();
}

void report_unread(std::string_view account_id, std::int64_t count) {
  if (account_id.empty()) return;
  count = std::max<std::int64_t>(count, 0);
  bool blocked = UNREAD_CLAIMS.with([&](auto& claims) {
    auto it = claims.find(account_id);
    if (it == claims.end()) return false;
    if (now() <= it->second.deadline && count > it->second.count) return true;
    claims.erase(it);
    return false;
  });
  if (blocked) return;
  UNREAD_COUNTS.with([&](auto& counts) { counts.insert_or_assign(std::string(account_id), count); });
  apply_badge();
}

void clear_unread(std::string_view account_id) {
  UNREAD_COUNTS.with([&](auto& counts) {
    if (auto it = counts.find(account_id); it != counts.end()) counts.erase(it);
  });
  UNREAD_CLAIMS.with([&](auto& claims) {
    if (auto it = claims.find(account_id); it != claims.end()) claims.erase(it);
  });
  apply_badge();
}

void clear_all_unread() {
  UNREAD_COUNTS.with([](auto& counts) { counts.clear(); });
  UNREAD_CLAIMS.with([](auto& claims) { claims.clear(); });
  apply_badge();
}

void apply_badge() {
  platform::App app = APP.get();
  if (!app || !app->has_window("main")) return;
  std::int64_t sum = UNREAD_COUNTS.with([](auto& counts) {
    std::int64_t total = 0;
    for (const auto& [id, count] : counts) {
      // Saturate rather than overflow on absurd counts.
      total = count > std::numeric_limits<std::int64_t>::max() - total
                  ? std::numeric_limits<std::int64_t>::max()
                  : total + count;
    }
    return total;
  });
  // A failure to hand the request over is ignored: the next change recomputes the badge.
  (void)app->set_badge(sum > 0 ? std::optional<std::int64_t>(sum) : std::nullopt);
}

}  // namespace dedi_watcher
