// One poll cycle over every configured account.
#pragma once

#include <cstdint>

#include "http/client.h"

namespace dedi_watcher {

inline constexpr std::uint64_t kUnconfiguredWaitSecs = 180;
inline constexpr std::uint64_t kMinWaitSecs = 60;
inline constexpr std::uint64_t kMaxWaitSecs = 1800;

// The configured interval clamped to 60..1800 seconds.
std::uint64_t clamp_interval(std::uint64_t interval_secs);

// Runs one cycle with the thread's client; returns the wait before the next one, in seconds.
std::uint64_t poll_once(http::Client& client);

}  // namespace dedi_watcher
