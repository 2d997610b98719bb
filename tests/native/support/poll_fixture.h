// What the mail service answers the watcher in tests, and a fixture for poll cycles: empty
// watcher tables, a fake notification center that answers at once, and the cycle's HTTP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dedi_watcher/watcher.h"
#include "http/client.h"
#include "notifications/notifications.h"
#include "platform/fake/fake_notification_center.h"
#include "support/watcher_state.h"

namespace test_support {

inline constexpr const char* kFoldersPath = "/api/dedi/folders";
inline constexpr const char* kInboxPath = "/api/dedi/messages?folder=INBOX&page=1";

inline std::string message_path(std::uint64_t uid) {
  return "/api/dedi/message/" + std::to_string(uid) + "?folder=INBOX&safe=1&peek=1";
}

inline nlohmann::json folder_tree(int unread) {
  using nlohmann::json;
  return json::array(
      {{{"role", "inbox"}, {"name", "INBOX"}, {"unreadCount", unread}, {"children", json::array()}},
       {{"role", "sent"}, {"name", "Sent"}, {"unreadCount", 0}, {"children", json::array()}}});
}

inline nlohmann::json summary(std::uint64_t uid) {
  const std::string n = std::to_string(uid);
  return {{"uid", uid},
          {"uuid", "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n},
          {"from", {{"name", "Sender " + n}, {"address", "s" + n + "@x.test"}}},
          {"subject", "Subject " + n}};
}

// An INBOX page whose messages have the uids from `low` to `high`, newest first.
inline nlohmann::json inbox(std::uint64_t low, std::uint64_t high) {
  nlohmann::json messages = nlohmann::json::array();
  for (std::uint64_t uid = high; uid >= low && uid > 0; --uid) messages.push_back(summary(uid));
  return {{"messages", messages}, {"page", 1}, {"totalPages", 1}, {"total", messages.size()}};
}

class PollFixture : public WatcherStateTest {
 protected:
  void SetUp() override {
    using namespace std::chrono_literals;
    WatcherStateTest::SetUp();
    notifications::reset_for_testing();
    center = std::make_shared<platform::fake::FakeNotificationCenter>();
    notifications::set_center(center);
    notifications::set_waits_for_testing(500ms, 500ms, 500ms);
    testing::internal::CaptureStderr();
    notifications::initialize(fake);
    client = http::Client::create({dedi_watcher::user_agent(), 1500ms}).value();
  }
  void TearDown() override {
    stderr_text += testing::internal::GetCapturedStderr();
    notifications::reset_for_testing();
    WatcherStateTest::TearDown();
  }

  std::uint64_t cycle() { return dedi_watcher::poll_once(*client); }

  std::vector<platform::fake::EmittedEvent> events_for(std::string_view name, const char* account) {
    std::vector<platform::fake::EmittedEvent> out;
    for (auto& e : fake->events_named(name)) {
      if (e.payload.at("accountId") == account) out.push_back(e);
    }
    return out;
  }

  std::shared_ptr<platform::fake::FakeNotificationCenter> center;
  std::unique_ptr<http::Client> client;
  std::string stderr_text;  // what the cycle logged, once the test has torn down
};

}  // namespace test_support
