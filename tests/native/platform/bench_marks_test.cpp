#include "platform/gtk/bench_marks.h"

#include <gtest/gtest.h>

namespace {

using platform::gtk::bench_marks::requested;

// Only an explicit "1" turns the benchmark mode on; a user's stray variable leaves the shell as it is.
TEST(BenchMarksTest, OnlyTheValueOneAsksForTheMarks) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},   {"0", false},  {"true", false},
      {"yes", false},   {"11", false}, {" 1", false}, {"1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requested(c.value), c.on) << (c.value == nullptr ? "(unset)" : c.value);
  }
}

}  // namespace
