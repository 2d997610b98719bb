// The monotonic clock the watcher reads; tests move it by hand instead of sleeping.
#pragma once

#include <chrono>

namespace dedi_watcher {

using Clock = std::chrono::steady_clock;

Clock::time_point now();

// Tests only: from now on now() answers the real clock plus `offset`.
void set_clock_offset_for_testing(Clock::duration offset);

}  // namespace dedi_watcher
