// The watcher's process-wide state. Each table has its own lock, held only for the few steps
// that read or change it, never across a network request or a notification, and never together
// with another table's lock, so there is no lock order to respect.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dedi_watcher/clock.h"
#include "dedi_watcher/config.h"
#include "platform/app_handle.h"

namespace dedi_watcher {

// A value reachable only under its own lock.
template <class T>
class Table {
 public:
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mu_);
    return std::forward<F>(f)(data_);
  }

 private:
  std::mutex mu_;
  T data_{};
};

// What the watcher remembers of one account's INBOX.
struct Seen {
  std::vector<std::uint64_t> seen_uids;  // in the order recorded
  std::uint64_t max_uid = 0;             // high-water mark; 0 = no baseline yet
};

struct UnreadClaim {
  std::int64_t count = 0;
  Clock::time_point deadline;
};

// A handle set once and then only read, from any thread.
class AppSlot {
 public:
  // Stores `app` unless a handle is already there.
  void set_once(platform::App app);
  platform::App get() const;
  void reset_for_testing();

 private:
  mutable std::mutex mu_;
  platform::App app_;
};

// Whether `config` holds the account (by id) in the account's generation.
bool holds(const std::optional<WatchConfig>& config, const WatchAccount& account);

// NOLINTBEGIN(readability-identifier-naming): the tables keep their well-known names.
inline Table<std::optional<WatchConfig>> CONFIG;
inline Table<std::map<std::string, Seen, std::less<>>> SEEN;
inline Table<std::map<std::string, std::int64_t, std::less<>>> UNREAD_COUNTS;
inline Table<std::map<std::string, UnreadClaim, std::less<>>> UNREAD_CLAIMS;
inline AppSlot APP;
inline std::atomic<bool> STARTED{false};
inline std::atomic<bool> POLL_NOW{false};
// NOLINTEND(readability-identifier-naming)

// Whether CONFIG still holds the account (by id) in the generation of the caller's copy: false
// once configure removed it (even if a later configure added it again) or drop_account renewed it.
// Takes the CONFIG lock; call with no lock held.
bool is_current(const WatchAccount& account);

// Runs `f` under the CONFIG lock when the account is current, so that nothing `f` does can follow
// the account's removal. `f` takes no table lock. Returns whether `f` ran.
template <class F>
bool while_current(const WatchAccount& account, F&& f) {
  return CONFIG.with([&](const std::optional<WatchConfig>& config) {
    if (!holds(config, account)) return false;
    std::forward<F>(f)();
    return true;
  });
}

// Tests only: empties every table and flag except STARTED (a started thread cannot be undone).
void reset_state_for_testing();

}  // namespace dedi_watcher
