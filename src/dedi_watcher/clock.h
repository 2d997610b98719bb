// The monotonic clock the watcher reads; tests freeze and move it instead of sleeping.
#pragma once

#include <chrono>
#include <optional>

namespace dedi_watcher {

using Clock = std::chrono::steady_clock;

Clock::time_point now();

// Tests only: now() answers `frozen` from here on; nullopt returns to the real clock.
void set_clock_for_testing(std::optional<Clock::time_point> frozen);

}  // namespace dedi_watcher
