// What the test main installs for the whole test process.
#pragma once

#include <atomic>

namespace test_support {
// How often the activity assertion was taken in this process.
extern std::atomic<int> g_assertions_taken;
}  // namespace test_support
