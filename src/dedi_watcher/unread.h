// Unread counts per account and the launcher badge showing their sum.
//
// The page's counts arrive as claims held for 8 seconds against higher counts from the service,
// whose counts lag behind what the user just did. Every function here takes and releases the
// tables' locks itself, one at a time; call them with no lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace dedi_watcher {

inline constexpr std::chrono::seconds kClaimLifetime{8};

// The page sets an account's count and claims it. The claim is made before the count is written,
// so a watcher report that writes in between finds the claim when it looks again (below).
void set_unread(std::string_view account_id, std::int64_t count);
// The watcher's count from the service; a valid claim blocks it only when it is higher. After the
// write the claim is looked at again: a lower claim made meanwhile wins over this (older) count.
void report_unread(std::string_view account_id, std::int64_t count);
// The same for a writer whose right to write can end meanwhile (a poll cycle whose account
// configure removes): `current` is asked, with no lock held, before the write and after it, and a
// count written by a writer no longer current is taken back unless someone wrote after it.
void report_unread(std::string_view account_id, std::int64_t count, const std::function<bool()>& current);
void clear_unread(std::string_view account_id);
void clear_all_unread();
// Asks the shell to show the sum of all counts on the badge (none when the sum is 0). The sum is
// read when the shell applies the request, so of two requests the later applied shows the latest.
void apply_badge();
// The sum of all counts, nullopt when it is 0. Takes the UNREAD_COUNTS lock.
std::optional<std::int64_t> badge_total();

// Tests only: called at the named points with no lock held, so that a test can make another
// change land exactly there.
enum class UnreadStep {
  ReportClaimChecked,  // report_unread: the claim was looked at, the count is not written yet
  ReportCountWritten,  // report_unread: the count is written, not looked at again yet
  SetClaimed,          // set_unread: the claim is made, the count is not written yet
};
void set_step_hook_for_testing(std::function<void(UnreadStep)> hook);

}  // namespace dedi_watcher
