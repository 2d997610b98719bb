#include "dedi_watcher/clock.h"

#include <atomic>

namespace dedi_watcher {

namespace {
std::atomic<bool> g_frozen{false};
std::atomic<Clock::rep> g_frozen_at{0};
}  // namespace

Clock::time_point now() {
  if (g_frozen.load()) return Clock::time_point(Clock::duration(g_frozen_at.load()));
  return Clock::now();
}

void set_clock_for_testing(std::optional<Clock::time_point> frozen) {
  if (frozen) g_frozen_at.store(frozen->time_since_epoch().count());
  g_frozen.store(frozen.has_value());
}

}  // namespace dedi_watcher
