#include "dedi_watcher/watcher.h"

#include <pthread.h>

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "commands/registry.h"
#include "dedi_watcher/poll.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "http/client.h"
#include "util/diag.h"

namespace dedi_watcher {

namespace {
std::mutex g_body_mu;
std::function<void()> g_thread_body = &watch_loop;
}  // namespace

void set_thread_body_for_testing(std::function<void()> body) {
  std::lock_guard lock(g_body_mu);
  g_thread_body = std::move(body);
}

void reset_started_for_testing() {
  STARTED.store(false);
}

void initialize(platform::App app) {
  APP.set_once(std::move(app));
  if (STARTED.exchange(true)) return;
  std::function<void()> thread_body;
  {
    std::lock_guard lock(g_body_mu);
    thread_body = g_thread_body;
  }
  try {
    std::thread thread([body = std::move(thread_body)] {
      // The kernel keeps 15 bytes of a thread's name; the rest is cut as other runtimes do.
      std::string os_name(kThreadName.substr(0, 15));
      pthread_setname_np(pthread_self(), os_name.c_str());
      body();
    });
    thread.detach();
  } catch (const std::system_error& e) {
    diag::line(std::string("mail watcher thread failed to start: ") + e.what());
  }
}

void configure(WatchConfig config) {
  std::set<std::string, std::less<>> keep;
  for (const auto& account : config.accounts) keep.insert(account.account_id);
  auto prune = [&](auto& table) {
    for (auto it = table.begin(); it != table.end();) {
      it = keep.contains(it->first) ? std::next(it) : table.erase(it);
    }
  };
  SEEN.with(prune);
  UNREAD_COUNTS.with(prune);
  UNREAD_CLAIMS.with(prune);
  CONFIG.with([&](auto& current) { current = std::move(config); });
  apply_badge();
  POLL_NOW.store(true);
}

void drop_account(std::string_view account_id) {
  SEEN.with([&](auto& seen) {
    if (auto it = seen.find(account_id); it != seen.end()) seen.erase(it);
  });
  UNREAD_COUNTS.with([&](auto& counts) {
    if (auto it = counts.find(account_id); it != counts.end()) counts.erase(it);
  });
  apply_badge();
  if (platform::App app = APP.get()) {
    (void)app->emit(commands::events::kSessionLost, nlohmann::json{{"accountId", account_id}});
  }
}

Loop::Loop(Cycle cycle) : cycle_(std::move(cycle)), due_(now()) {}

bool Loop::tick() {
  bool asked = POLL_NOW.exchange(false);
  if (!asked && now() < due_) return false;
  std::uint64_t wait = cycle_();
  due_ = now() + std::chrono::seconds(wait);
  return true;
}

void watch_loop() {
  auto client = http::Client::create({std::string(kUserAgent), kRequestTimeout});
  if (!client) {
    diag::line("mail watcher could not build an HTTP client: " + client.error());
    return;
  }
  Loop loop([&] { return poll_once(**client); });
  for (;;) {
    loop.tick();
    std::this_thread::sleep_for(kTick);
  }
}

}  // namespace dedi_watcher
