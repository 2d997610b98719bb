// One poll cycle over every configured account: folders and the first INBOX page for the page,
// the INBOX unread count for the badge, and new mail prefetched, notified and announced.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "dedi_watcher/state.h"
#include "http/client.h"

namespace dedi_watcher {

inline constexpr std::uint64_t kUnconfiguredWaitSecs = 180;
inline constexpr std::uint64_t kMinWaitSecs = 60;
inline constexpr std::uint64_t kMaxWaitSecs = 1800;
inline constexpr std::size_t kMaxListPayloadBytes = 2'000'000;
inline constexpr std::size_t kMaxMessagePayloadBytes = 1'000'000;
inline constexpr std::size_t kHandledPerCycle = 3;
inline constexpr std::size_t kSeenLimit = 400;
inline constexpr std::size_t kSeenKeep = 200;
// The deepest nesting of arrays and objects an answer may have. The service's shapes are a few
// levels deep, a folder tree two levels per folder level. fetch_json refuses anything deeper
// before it is parsed, because what then handles the value recurses once per level: the size
// checks here (dump), copies into event payloads, inbox_unread, and the shell, which writes every
// event's payload into a script for the page. So no event can carry anything deeper than this.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The configured interval clamped to 60..1800 seconds.
std::uint64_t clamp_interval(std::uint64_t interval_secs);

// Runs one cycle with the thread's client; returns the wait before the next one, in seconds.
std::uint64_t poll_once(http::Client& client);

struct Fetched {
  enum class Kind { Failed, SessionLost, Json };
  Kind kind = Kind::Failed;
  nlohmann::json value;
};

// One GET to base_url + path with the account's token, turned into one of three outcomes. A body
// over the client's size limit, or nested deeper than kMaxJsonDepth, is a failure.
Fetched fetch_json(http::Client& client, const std::string& base_url, const std::string& token,
                   const std::string& path);

// A message summary's uid: a non-negative integer, or text holding one (surrounding white space
// and one leading "+" allowed). Anything else is no uid.
std::optional<std::uint64_t> uid_of(const nlohmann::json& summary);

struct FreshMessage {
  std::uint64_t uid;
  nlohmann::json summary;
};

// The messages of `messages` that are new for `seen`, newest first; updates `seen`.
std::vector<FreshMessage> take_fresh(const nlohmann::json& messages, Seen& seen);

// The INBOX unread count found in a folder tree; 0 when there is none.
std::int64_t inbox_unread(const nlohmann::json& folders);

}  // namespace dedi_watcher
