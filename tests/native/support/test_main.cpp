#include <gtest/gtest.h>

#include "dedi_watcher/watcher.h"
#include "power/power.h"
#include "support/process_hooks.h"

namespace test_support {
std::shared_ptr<platform::fake::FakeIdleInhibitor> g_idle_inhibitor;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Nothing in the native tests polls for real or talks to the system bus.
  dedi_watcher::set_thread_body_for_testing([] {});
  test_support::g_idle_inhibitor = std::make_shared<platform::fake::FakeIdleInhibitor>();
  power::set_inhibitor(test_support::g_idle_inhibitor);
  return RUN_ALL_TESTS();
}
