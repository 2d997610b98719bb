// The watcher's tables are touched from the UI thread (page commands) and the watcher thread at
// once. Run under ThreadSanitizer, this shows that every access goes through its table's lock.
#include <gtest/gtest.h>

#include <thread>

#include "app/dispatch.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "dedi_watcher/watcher.h"
#include "support/watcher_state.h"

namespace {

class WatcherConcurrencyTest : public test_support::WatcherStateTest {};

TEST_F(WatcherConcurrencyTest, PageCommandsAndTheWatcherThreadShareTablesSafely) {
  constexpr int kRounds = 300;
  std::thread page([] {
    for (int i = 0; i < kRounds; ++i) {
      (void)app::dispatch("watcher_set_unread", R"({"accountId":"a","count":)" + std::to_string(i % 7) + "}");
      (void)app::dispatch(
          "watcher_configure",
          R"({"config":{"baseUrl":"http://127.0.0.1:9","enabled":true,"intervalSecs":60,"accounts":[)"
          R"({"accountId":"a","email":"a@x","token":"t"},{"accountId":"b","email":"b@x","token":"t"}]}})");
      (void)app::dispatch("watcher_poll_now", "{}");
      if (i % 50 == 0) (void)app::dispatch("watcher_clear_all_unread", "{}");
    }
  });
  std::thread watcher([] {
    int cycles = 0;
    dedi_watcher::Loop loop([&] {
      ++cycles;
      auto config = dedi_watcher::CONFIG.with([](const auto& c) { return c; });
      if (config) {
        for (const auto& account : config->accounts) {
          dedi_watcher::SEEN.with([&](auto& seen) { seen[account.account_id].max_uid += 1; });
          dedi_watcher::report_unread(account.account_id, cycles % 5);
        }
      }
      if (cycles % 10 == 0) dedi_watcher::drop_account("b");
      return std::uint64_t{60};
    });
    for (int i = 0; i < kRounds; ++i) loop.tick();
  });
  page.join();
  watcher.join();

  // Whatever the interleaving, the badge shows the sum of what the table holds at the end.
  dedi_watcher::apply_badge();
  auto sum = dedi_watcher::UNREAD_COUNTS.with([](auto& t) {
    std::int64_t total = 0;
    for (const auto& [id, count] : t) total += count;
    return total;
  });
  EXPECT_EQ(fake->last_badge(), sum > 0 ? std::optional<std::int64_t>(sum) : std::nullopt);
}

}  // namespace
