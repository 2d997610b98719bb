#include "dedi_watcher/watcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "commands/registry.h"
#include "dedi_watcher/poll.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "support/watcher_state.h"

namespace {

using namespace std::chrono_literals;
using dedi_watcher::WatchAccount;
using dedi_watcher::WatchConfig;

WatchConfig config_with(std::initializer_list<const char*> ids, std::uint64_t interval = 120) {
  WatchConfig config;
  config.base_url = "http://127.0.0.1:9";
  config.enabled = true;
  config.interval_secs = interval;
  for (const char* id : ids)
    config.accounts.push_back(WatchAccount{id, std::string(id) + "@x", "t", {}, true});
  return config;
}

class WatcherTest : public test_support::WatcherStateTest {
 protected:
  std::uint64_t poll_once() {
    if (!client_) client_ = http::Client::create({"test", 1000ms}).value();
    return dedi_watcher::poll_once(*client_);
  }

 private:
  std::unique_ptr<http::Client> client_;
};

TEST_F(WatcherTest, ConfigurePrunesLeavingAccountsAndUpdatesTheBadge) {
  dedi_watcher::configure(config_with({"A", "B", "C"}));
  for (const char* id : {"A", "B", "C"}) {
    dedi_watcher::SEEN.with([&](auto& t) { t[id] = dedi_watcher::Seen{{1, 2}, 2}; });
    dedi_watcher::set_unread(id, 2);
  }
  ASSERT_EQ(fake->last_badge(), 6);
  dedi_watcher::POLL_NOW.store(false);

  dedi_watcher::configure(config_with({"A", "B"}));

  auto keys = [](auto& table) {
    std::vector<std::string> out;
    for (const auto& [k, v] : table) out.push_back(k);
    return out;
  };
  const std::vector<std::string> kept{"A", "B"};
  EXPECT_EQ(dedi_watcher::SEEN.with(keys), kept);
  EXPECT_EQ(dedi_watcher::UNREAD_COUNTS.with(keys), kept);
  EXPECT_EQ(dedi_watcher::UNREAD_CLAIMS.with(keys), kept);
  EXPECT_EQ(dedi_watcher::SEEN.with([](auto& t) { return t.at("A").max_uid; }), 2u);
  EXPECT_EQ(fake->last_badge(), 4);
  EXPECT_TRUE(dedi_watcher::POLL_NOW.load());
  EXPECT_EQ(dedi_watcher::CONFIG.with([](auto& c) { return c->accounts.size(); }), 2u);

  dedi_watcher::configure(config_with({}));
  EXPECT_EQ(fake->last_badge(), std::nullopt);
  EXPECT_TRUE(dedi_watcher::SEEN.with([](auto& t) { return t.empty(); }));
  EXPECT_TRUE(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t.empty(); }));
  EXPECT_TRUE(dedi_watcher::UNREAD_CLAIMS.with([](auto& t) { return t.empty(); }));
}

TEST_F(WatcherTest, DropAccountForgetsSeenAndCountButKeepsClaimAndConfig) {
  dedi_watcher::configure(config_with({"A", "B"}));
  dedi_watcher::SEEN.with([](auto& t) { t["A"] = dedi_watcher::Seen{{5}, 5}; });
  dedi_watcher::set_unread("A", 3);
  dedi_watcher::set_unread("B", 1);

  dedi_watcher::drop_account("A");

  EXPECT_FALSE(dedi_watcher::SEEN.with([](auto& t) { return t.contains("A"); }));
  EXPECT_FALSE(dedi_watcher::UNREAD_COUNTS.with([](auto& t) { return t.contains("A"); }));
  EXPECT_TRUE(dedi_watcher::UNREAD_CLAIMS.with([](auto& t) { return t.contains("A"); }));
  EXPECT_EQ(dedi_watcher::CONFIG.with([](auto& c) { return c->accounts.size(); }), 2u);
  EXPECT_EQ(fake->last_badge(), 1);
  auto lost = fake->events_named(commands::events::kSessionLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].payload, (nlohmann::json{{"accountId", "A"}}));
}

TEST_F(WatcherTest, PollNowDuringACycleCausesExactlyOneMoreCycle) {
  int cycles = 0;
  dedi_watcher::Loop loop([&] {
    ++cycles;
    if (cycles == 1) dedi_watcher::POLL_NOW.store(true);  // the page asks while the cycle runs
    return std::uint64_t{300};
  });
  for (int tick = 0; tick < 10; ++tick) {
    at(std::chrono::milliseconds(500 * tick));
    loop.tick();
  }
  EXPECT_EQ(cycles, 2);

  at(300s + 4500ms);  // 300 s after the second cycle ended
  EXPECT_TRUE(loop.tick());
  EXPECT_EQ(cycles, 3);
}

TEST_F(WatcherTest, LoopWaitsWhatTheCycleAsksAndPollsAtOnceFirst) {
  std::vector<std::chrono::milliseconds> ran_at;
  std::chrono::milliseconds clock{0};
  dedi_watcher::Loop loop([&] {
    ran_at.push_back(clock);
    return poll_once();
  });
  for (clock = 0ms; clock <= 400s; clock += 500ms) {
    at(clock);
    loop.tick();
  }
  // Unconfigured: once at start, then every 180 s.
  const std::vector<std::chrono::milliseconds> expected{0ms, 180s, 360s};
  EXPECT_EQ(ran_at, expected);
}

TEST_F(WatcherTest, WaitIsTheIntervalClampedTo60Through1800) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 60},    {5, 60},      {60, 60},
                                                           {600, 600}, {1800, 1800}, {100000, 1800}};
  for (auto [interval, wait] : cases) {
    dedi_watcher::configure(config_with({}, interval));
    EXPECT_EQ(poll_once(), wait) << interval;
  }
}

TEST(WatcherThreadTest, InitializeTwiceStartsOneThreadAndKeepsTheFirstHandle) {
  dedi_watcher::reset_state_for_testing();
  dedi_watcher::reset_started_for_testing();
  std::atomic<int> started{0};
  dedi_watcher::set_thread_body_for_testing([&] { started.fetch_add(1); });
  auto first = std::make_shared<platform::fake::FakeApp>();
  auto second = std::make_shared<platform::fake::FakeApp>();

  dedi_watcher::initialize(first);
  dedi_watcher::initialize(second);

  for (int i = 0; i < 200 && started.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(dedi_watcher::APP.get(), first);
  EXPECT_TRUE(dedi_watcher::STARTED.load());
  dedi_watcher::set_thread_body_for_testing([] {});
  dedi_watcher::reset_state_for_testing();
}

}  // namespace
