#include "dedi_watcher/unread.h"

#include <gtest/gtest.h>

#include "dedi_watcher/state.h"
#include "support/watcher_state.h"

namespace {

using namespace std::chrono_literals;

class UnreadTest : public test_support::WatcherStateTest {
 protected:
  std::int64_t count(const char* id) {
    return dedi_watcher::UNREAD_COUNTS.with([&](auto& t) { return t.contains(id) ? t.at(id) : -1; });
  }
  bool claimed(const char* id) {
    return dedi_watcher::UNREAD_CLAIMS.with([&](auto& t) { return t.contains(id); });
  }
};

struct Step {
  std::chrono::milliseconds time;
  enum { Set, Report } who;
  std::int64_t value;
  std::int64_t count_after;
  bool claim_after;
};

TEST_F(UnreadTest, ClaimTimelines) {
  const std::pair<const char*, std::vector<Step>> timelines[] = {
      {"the documented timeline",
       {{0s, Step::Set, 3, 3, true},
        {2s, Step::Report, 5, 3, true},
        {4s, Step::Report, 3, 3, false},
        {5s, Step::Report, 5, 5, false}}},
      {"a higher report after the claim expired is taken",
       {{0s, Step::Set, 3, 3, true}, {8s, Step::Report, 7, 3, true}, {9s, Step::Report, 5, 5, false}}},
      {"a lower report is taken at once and ends the claim",
       {{0s, Step::Set, 3, 3, true}, {1s, Step::Report, 2, 2, false}, {2s, Step::Report, 9, 9, false}}},
      {"negative counts are stored as 0", {{0s, Step::Set, -4, 0, true}, {1s, Step::Report, -1, 0, false}}},
  };
  for (const auto& [name, steps] : timelines) {
    SCOPED_TRACE(name);
    dedi_watcher::clear_all_unread();
    for (const auto& step : steps) {
      at(step.time);
      if (step.who == Step::Set) {
        dedi_watcher::set_unread("acc", step.value);
      } else {
        dedi_watcher::report_unread("acc", step.value);
      }
      EXPECT_EQ(count("acc"), step.count_after) << step.time.count();
      EXPECT_EQ(claimed("acc"), step.claim_after) << step.time.count();
    }
  }
}

TEST_F(UnreadTest, BadgeShowsTheDecimalSumOrNothing) {
  dedi_watcher::set_unread("a", 4);
  dedi_watcher::set_unread("b", 0);
  EXPECT_EQ(fake->last_badge(), 4);
  dedi_watcher::set_unread("a", 0);
  EXPECT_EQ(fake->last_badge(), std::nullopt);
  dedi_watcher::report_unread("a", 200);  // a's fresh claim of 0 blocks the raise
  EXPECT_EQ(fake->last_badge(), std::nullopt);
  at(9s);
  dedi_watcher::report_unread("a", 200);
  dedi_watcher::report_unread("b", 50);
  EXPECT_EQ(fake->last_badge(), 250);  // shown whole, never abbreviated

  dedi_watcher::clear_unread("a");
  EXPECT_EQ(fake->last_badge(), 50);
  dedi_watcher::clear_all_unread();
  EXPECT_EQ(fake->last_badge(), std::nullopt);
  dedi_watcher::report_unread("b", 7);  // no claim in the way any more
  EXPECT_EQ(fake->last_badge(), 7);
}

TEST_F(UnreadTest, EmptyAccountIdsAreIgnoredAndNoWindowLeavesTheBadgeAlone) {
  dedi_watcher::set_unread("", 5);
  dedi_watcher::report_unread("", 5);
  EXPECT_TRUE(fake->badges().empty());

  fake->set_main_window(false);
  dedi_watcher::set_unread("a", 5);
  EXPECT_TRUE(fake->badges().empty());
  EXPECT_EQ(count("a"), 5);  // the tables still change; the next recomputation shows it
  fake->set_main_window(true);
  dedi_watcher::apply_badge();
  EXPECT_EQ(fake->last_badge(), 5);
}

}  // namespace
