// The mail watcher: one background thread that polls every configured account.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dedi_watcher/clock.h"
#include "dedi_watcher/config.h"
#include "platform/app_handle.h"

namespace dedi_watcher {

inline constexpr std::string_view kThreadName = "velmora-mail-watcher";
inline constexpr std::chrono::seconds kRequestTimeout{20};
inline constexpr std::chrono::milliseconds kTick{500};

// "VelmoraDediDesktop/{version}", the version being the application's one setting.
std::string user_agent();

// Keeps the first handle and starts the watcher thread once per process.
void initialize(platform::App app);

// Tests only: what the watcher thread runs instead of watch_loop, so that tests never poll for
// real; and a way to start a thread again.
void set_thread_body_for_testing(std::function<void()> body);
void reset_started_for_testing();

// Replaces the configuration, forgets accounts that left it, recomputes the badge and asks for a
// poll at the next tick. The new configuration is in place before the tables are pruned, so a
// poll cycle that finds its account still current after a write knows the prune is yet to come.
void configure(WatchConfig config);

// The service refused the account's token: forget its INBOX memory and count, tell the page. The
// account stays configured in a new generation, so that the cycle that dropped it writes nothing
// more for it.
void drop_account(std::string_view account_id);
// The same for the poll cycle's copy of an account: only while that copy is current, so a refusal
// of a token that configure has since replaced or removed drops nothing and tells the page
// nothing. Returns whether the account was dropped.
bool drop_account(const WatchAccount& account);

// The loop's timing, apart from its thread: tick() is one wake of the loop.
class Loop {
 public:
  using Cycle = std::function<std::uint64_t()>;  // runs one poll cycle, returns the wait in seconds
  explicit Loop(Cycle cycle);
  // Consumes POLL_NOW; runs a cycle when asked or due. Returns whether a cycle ran.
  bool tick();
  Clock::time_point due() const { return due_; }

 private:
  Cycle cycle_;
  Clock::time_point due_;
};

// The body of the watcher thread: builds its HTTP client, then ticks every 500 ms forever.
void watch_loop();

}  // namespace dedi_watcher
