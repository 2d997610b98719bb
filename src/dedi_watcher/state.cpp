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

void reset_state_for_testing() {
  CONFIG.with([](auto& c) { c.reset(); });
  SEEN.with([](auto& t) { t.clear(); });
  UNREAD_COUNTS.with([](auto& t) { t.clear(); });
  UNREAD_CLAIMS.with([](auto& t) { t.clear(); });
  APP.reset_for_testing();
  POLL_NOW.store(false);
}

}  // namespace dedi_watcher
