#include "dedi_watcher/clock.h"

#include <atomic>

namespace dedi_watcher {

namespace {
std::atomic<Clock::rep> g_offset{0};
}

Clock::time_point now() { return Clock::now() + Clock::duration(g_offset.load()); }

void set_clock_offset_for_testing(Clock::duration offset) { g_offset.store(offset.count()); }

}  // namespace dedi_watcher
