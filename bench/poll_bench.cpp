// The watcher's poll cycle against a local service: time per cycle over 1, 10 and 50 accounts
// (a steady cycle: folders and INBOX fetched, nothing new), and take_fresh on a full memory.
#include <benchmark/benchmark.h>

#include "dedi_watcher/poll.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/watcher.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_app.h"
#include "support/http_server.h"

namespace {

using nlohmann::json;

// Lists 50 messages, newest first, from uid top down to top - 49. The arithmetic is unsigned, so
// top must be at least 50: with 49, top - 50 wraps to a huge number and the list comes out empty.
json inbox_page(std::uint64_t top) {
  json messages = json::array();
  for (std::uint64_t uid = top; uid > top - 50; --uid) {
    messages.push_back({{"uid", uid},
                        {"uuid", "5f0c2d1e-0000-4000-8000-" + std::to_string(100000000000 + uid)},
                        {"from", {{"name", "Sender"}, {"address", "sender@corvane.test"}}},
                        {"subject", "A subject line of ordinary length"},
                        {"date", "2026-12-16T05:00:00Z"},
                        {"seen", uid % 3 == 0},
                        {"preview", std::string(160, 'p')}});
  }
  return {{"messages", messages}, {"page", 1}, {"totalPages", 4}, {"total", 200}, {"unreadCount", 12}};
}

void BM_PollCycle(benchmark::State& state) {
  const auto accounts = static_cast<int>(state.range(0));
  test_support::HttpServer server;
  server.answer(
      "/api/dedi/folders",
      {200,
       json::array({{{"role", "inbox"}, {"name", "INBOX"}, {"unreadCount", 12}, {"children", json::array()}}})
           .dump()});
  server.answer("/api/dedi/messages?folder=INBOX&page=1", {200, inbox_page(500).dump()});

  // The watcher's state outlives one call of this function, so each run clears it before setting
  // up its own accounts.
  dedi_watcher::reset_state_for_testing();
  dedi_watcher::APP.set_once(std::make_shared<platform::fake::FakeApp>());
  dedi_watcher::WatchConfig config;
  config.base_url = server.base_url();
  config.enabled = false;
  config.interval_secs = 300;
  for (int i = 0; i < accounts; ++i) {
    config.accounts.push_back(
        {"acc-" + std::to_string(i), "u" + std::to_string(i) + "@corvane.test", "token", {}, true});
  }
  dedi_watcher::configure(config);
  auto client = http::Client::create({"VelmoraDediDesktop/1.0.4", std::chrono::seconds(20)}).value();
  dedi_watcher::poll_once(*client);  // the baseline
  // Drops the baseline's requests, so that the count divided by the iterations below covers the
  // timed cycles alone.
  server.clear_requests();

  for (auto _ : state) dedi_watcher::poll_once(*client);
  // With folders and one INBOX page fetched per account, 10 accounts come to 20 requests per
  // cycle.
  state.counters["requests_per_cycle"] = benchmark::Counter(static_cast<double>(server.requests().size()) /
                                                            static_cast<double>(state.iterations()));
  dedi_watcher::reset_state_for_testing();
}
// Wall-clock time, because a cycle waits on HTTP answers and CPU time would leave that waiting
// out.
BENCHMARK(BM_PollCycle)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TakeFreshFullMemory(benchmark::State& state) {
  const json page = inbox_page(1000);
  dedi_watcher::Seen full;
  full.max_uid = 950;  // the page's newest message is fresh each time
  // The page runs from uid 1000 down to 951, so all 50 messages lie above the mark and none is
  // among the 399 remembered uids.
  for (std::uint64_t uid = 1; uid <= 399; ++uid) full.seen_uids.push_back(uid);
  for (auto _ : state) {
    // take_fresh updates the Seen it is given. Without a new copy, the second iteration would find
    // nothing fresh; the copying is part of the measured time.
    dedi_watcher::Seen seen = full;
    auto fresh = dedi_watcher::take_fresh(page["messages"], seen);
    benchmark::DoNotOptimize(fresh);
  }
}
BENCHMARK(BM_TakeFreshFullMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
