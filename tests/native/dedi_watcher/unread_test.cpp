#include "dedi_watcher/unread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dedi_watcher/state.h"
#include "dedi_watcher/watcher.h"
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

TEST_F(UnreadTest, TheBadgeEndsAtTheLatestTotalInWhicheverOrderRequestsAreApplied) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "applied in the other order" : "applied in order");
    dedi_watcher::clear_all_unread();
    fake->set_defer_ui_work(true);
    dedi_watcher::set_unread("a", 1);     // one thread's change: the total is 1 here
    dedi_watcher::report_unread("b", 4);  // another's: 5
    auto work = fake->take_deferred_ui_work();
    fake->set_defer_ui_work(false);
    ASSERT_EQ(work.size(), 2u);
    if (reversed) std::reverse(work.begin(), work.end());
    for (auto& apply : work) apply();
    EXPECT_EQ(fake->last_badge(), 5);
  }
}

// A change made by the other side exactly between two steps of an unread operation.
TEST_F(UnreadTest, AClaimMadeWhileTheWatcherWritesKeepsThePagesCount) {
  struct Case {
    const char* name;
    dedi_watcher::UnreadStep at;
    std::function<void()> lands;
    std::int64_t count_after;  // -1: no count
  };
  auto configured_a = [] {
    dedi_watcher::WatchConfig config;
    config.accounts.push_back({"a", "a@x", "t", {}, true});
    return config;
  };
  const Case cases[] = {
      {"page claims after the watcher looked for a claim", dedi_watcher::UnreadStep::ReportClaimChecked,
       [] { dedi_watcher::set_unread("a", 2); }, 2},
      {"page claims after the watcher wrote its count", dedi_watcher::UnreadStep::ReportCountWritten,
       [] { dedi_watcher::set_unread("a", 2); }, 2},
      {"account removed after the watcher wrote its count", dedi_watcher::UnreadStep::ReportCountWritten,
       [] { dedi_watcher::configure({}); }, -1},
      {"account removed after the watcher looked for a claim", dedi_watcher::UnreadStep::ReportClaimChecked,
       [] { dedi_watcher::configure({}); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dedi_watcher::clear_all_unread();
    dedi_watcher::configure(configured_a());
    dedi_watcher::report_unread("a", 9);  // what the service said before
    const auto account = dedi_watcher::CONFIG.with([](auto& config) { return config->accounts.at(0); });
    bool landed = false;
    dedi_watcher::set_step_hook_for_testing([&](dedi_watcher::UnreadStep at) {
      if (at != c.at || landed) return;
      landed = true;
      c.lands();
    });
    // The watcher's lagging count, reported for the cycle's copy of the account.
    dedi_watcher::report_unread("a", 7, [&] { return dedi_watcher::is_current(account); });
    dedi_watcher::set_step_hook_for_testing(nullptr);
    EXPECT_TRUE(landed);
    EXPECT_EQ(count("a"), c.count_after);
    EXPECT_EQ(fake->last_badge(),
              c.count_after > 0 ? std::optional<std::int64_t>(c.count_after) : std::nullopt);
  }

  // The other way round: the watcher reports between the page's claim and its count.
  dedi_watcher::clear_all_unread();
  dedi_watcher::set_step_hook_for_testing([](dedi_watcher::UnreadStep at) {
    if (at == dedi_watcher::UnreadStep::SetClaimed) dedi_watcher::report_unread("a", 7);
  });
  dedi_watcher::set_unread("a", 2);
  dedi_watcher::set_step_hook_for_testing(nullptr);
  EXPECT_EQ(count("a"), 2);
  EXPECT_EQ(fake->last_badge(), 2);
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
