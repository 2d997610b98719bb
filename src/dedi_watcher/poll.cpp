#include "dedi_watcher/poll.h"

#include <algorithm>

#include "dedi_watcher/state.h"

namespace dedi_watcher {

std::uint64_t clamp_interval(std::uint64_t interval_secs) {
  return std::clamp(interval_secs, kMinWaitSecs, kMaxWaitSecs);
}

std::uint64_t poll_once(http::Client& /*client*/) {
  auto config = CONFIG.with([](const auto& current) { return current; });
  if (!config) return kUnconfiguredWaitSecs;
  return clamp_interval(config->interval_secs);
}

}  // namespace dedi_watcher
