// A fixture that gives each test empty watcher tables, a fake shell as the handle and a clock
// that only moves when the test moves it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "dedi_watcher/clock.h"
#include "dedi_watcher/state.h"
#include "platform/fake/fake_app.h"

namespace test_support {

class WatcherStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dedi_watcher::reset_state_for_testing();
    start_ = dedi_watcher::Clock::now();
    dedi_watcher::set_clock_for_testing(start_);
    fake = std::make_shared<platform::fake::FakeApp>();
    dedi_watcher::APP.set_once(fake);
  }
  void TearDown() override {
    dedi_watcher::reset_state_for_testing();
    dedi_watcher::set_clock_for_testing(std::nullopt);
  }
  // Moves the frozen clock to `at` after the test's start.
  void at(std::chrono::milliseconds since_start) {
    dedi_watcher::set_clock_for_testing(start_ + since_start);
  }

  std::shared_ptr<platform::fake::FakeApp> fake;

 private:
  dedi_watcher::Clock::time_point start_;
};

}  // namespace test_support
