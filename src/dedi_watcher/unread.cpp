#include "dedi_watcher/unread.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "dedi_watcher/state.h"

namespace dedi_watcher {

namespace {

std::atomic<bool> g_hooked{false};
Table<std::function<void(UnreadStep)>> g_hook;

void step(UnreadStep at) {
  if (!g_hooked.load()) return;
  auto hook = g_hook.with([](const auto& h) { return h; });
  if (hook) hook(at);
}

}  // namespace

void set_step_hook_for_testing(std::function<void(UnreadStep)> hook) {
  g_hooked.store(static_cast<bool>(hook));
  g_hook.with([&](auto& h) { h = std::move(hook); });
}

void set_unread(std::string_view account_id, std::int64_t count) {
  if (account_id.empty()) return;
  count = std::max<std::int64_t>(count, 0);
  UNREAD_CLAIMS.with([&](auto& claims) {
    claims.insert_or_assign(std::string(account_id), UnreadClaim{count, now() + kClaimLifetime});
  });
  step(UnreadStep::SetClaimed);
  UNREAD_COUNTS.with([&](auto& counts) { counts.insert_or_assign(std::string(account_id), count); });
  apply_badge();
}

void report_unread(std::string_view account_id, std::int64_t count) {
  report_unread(account_id, count, {});
}

void report_unread(std::string_view account_id, std::int64_t count, const std::function<bool()>& current) {
  if (account_id.empty()) return;
  count = std::max<std::int64_t>(count, 0);
  if (current && !current()) return;
  bool blocked = UNREAD_CLAIMS.with([&](auto& claims) {
    auto it = claims.find(account_id);
    if (it == claims.end()) return false;
    if (now() <= it->second.deadline && count > it->second.count) return true;
    claims.erase(it);
    return false;
  });
  if (blocked) return;
  step(UnreadStep::ReportClaimChecked);
  std::optional<std::int64_t> before = UNREAD_COUNTS.with([&](auto& counts) {
    std::optional<std::int64_t> old;
    if (auto it = counts.find(account_id); it != counts.end()) old = it->second;
    counts.insert_or_assign(std::string(account_id), count);
    return old;
  });
  step(UnreadStep::ReportCountWritten);

  // The claim may have been made after it was looked at, and the page's count written before this
  // one; set_unread claims first, so a claim not seen here is followed by its own count write.
  std::optional<std::int64_t> claimed = UNREAD_CLAIMS.with([&](auto& claims) -> std::optional<std::int64_t> {
    auto it = claims.find(account_id);
    if (it == claims.end() || now() > it->second.deadline || it->second.count >= count) return std::nullopt;
    return it->second.count;
  });
  const bool still_current = !current || current();
  UNREAD_COUNTS.with([&](auto& counts) {
    auto it = counts.find(account_id);
    // Someone wrote after this report (or pruned it): theirs stands.
    if (it == counts.end() || it->second != count) return;
    if (!still_current) {
      if (before) {
        it->second = *before;
      } else {
        counts.erase(it);
      }
    } else if (claimed) {
      it->second = *claimed;
    }
  });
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

std::optional<std::int64_t> badge_total() {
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
  return sum > 0 ? std::optional<std::int64_t>(sum) : std::nullopt;
}

void apply_badge() {
  platform::App app = APP.get();
  if (!app || !app->has_window("main")) return;
  // The total is read on the shell's side when the request is applied, not here: two threads'
  // requests may be applied in either order, and whichever comes last must show the latest sum.
  // A failure to hand the request over is ignored: the next change recomputes the badge.
  (void)app->refresh_badge([] { return badge_total(); });
}

}  // namespace dedi_watcher
