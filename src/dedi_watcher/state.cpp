#include "dedi_watcher/state.h"

namespace dedi_watcher {

void AppSlot::set_once(platform::App app) {
  std::lock_guard lock(mu_);
  if (!app_) app_ = std::move(app);
}

platform::App AppSlot::get() const {
  std::lock_guard lock(mu_);
  return app_;
}

void AppSlot::reset_for_testing() {
  std::lock_guard lock(mu_);
  app_.reset();
}

bool holds(const std::optional<WatchConfig>& config, const WatchAccount& account) {
  if (!config) return false;
  for (const auto& held : config->accounts) {
    if (held.account_id == account.account_id) return held.generation == account.generation;
  }
  return false;
}

bool is_current(const WatchAccount& account) {
  return CONFIG.with([&](const auto& config) { return holds(config, account); });
}

void reset_state_for_testing() {
  CONFIG.with([](auto& c) { c.reset(); });
  SEEN.with([](auto& t) { t.clear(); });
  UNREAD_COUNTS.with([](auto& t) { t.clear(); });
  UNREAD_CLAIMS.with([](auto& t) { t.clear(); });
  APP.reset_for_testing();
  POLL_NOW.store(false);
}

}  // namespace dedi_watcher
