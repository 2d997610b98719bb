// Unread counts per account and the launcher badge showing their sum.
//
// The page's counts arrive as claims held for 8 seconds against higher counts from the service,
// whose counts lag behind what the user just did. Every function here takes and releases the
// tables' locks itself; call them with no lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace dedi_watcher {

inline constexpr std::chrono::seconds kClaimLifetime{8};

// The page sets an account's count and claims it.
void set_unread(std::string_view account_id, std::int64_t count);
// The watcher's count from the service; a valid claim blocks it only when it is higher.
void report_unread(std::string_view account_id, std::int64_t count);
void clear_unread(std::string_view account_id);
void clear_all_unread();
// Shows the sum of all counts on the badge (none when the sum is 0).
void apply_badge();

}  // namespace dedi_watcher
