#include <gtest/gtest.h>

#include "dedi_watcher/watcher.h"
#include "power/power.h"
#include "support/process_hooks.h"

namespace test_support {
std::atomic<int> g_assertions_taken{0};
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Nothing in the native tests polls for real or talks to the system bus.
  dedi_watcher::set_thread_body_for_testing([] {});
  power::set_inhibitor_for_testing([]() -> Status {
    test_support::g_assertions_taken.fetch_add(1);
    return ok_status();
  });
  return RUN_ALL_TESTS();
}
