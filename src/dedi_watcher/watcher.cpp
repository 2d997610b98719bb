#include "dedi_watcher/watcher.h"

#include <pthread.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "commands/registry.h"
#include "config/identity.h"
#include "dedi_watcher/poll.h"
#include "dedi_watcher/state.h"
#include "dedi_watcher/unread.h"
#include "http/client.h"
#include "util/diag.h"

namespace dedi_watcher {

namespace {
std::mutex g_body_mu;
std::function<void()> g_thread_body = &watch_loop;

// Generations are handed out under the CONFIG lock; the counter is atomic only so that it needs
// no thought.
std::atomic<std::uint64_t> g_next_generation{1};

std::uint64_t new_generation() {
  return g_next_generation.fetch_add(1);
}

// Forgets the account's INBOX memory and count (each under its own lock) and shows the new sum.
void forget_seen_and_count(std::string_view account_id) {
  SEEN.with([&](auto& seen) {
    if (auto it = seen.find(account_id); it != seen.end()) seen.erase(it);
  });
  UNREAD_COUNTS.with([&](auto& counts) {
    if (auto it = counts.find(account_id); it != counts.end()) counts.erase(it);
  });
  apply_badge();
}

nlohmann::json session_lost(std::string_view account_id) {
  return nlohmann::json{{"accountId", account_id}};
}

}  // namespace

std::string user_agent() {
  return std::string("VelmoraDediDesktop/") + config::kVersion;
}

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
  CONFIG.with([&](auto& current) {
    // An account that stays keeps its generation; one that arrives gets a new one, even if it was
    // configured before, so that nothing a cycle still writes for its old self can stand.
    std::map<std::string, std::uint64_t, std::less<>> generations;
    if (current) {
      for (const auto& account : current->accounts)
        generations.emplace(account.account_id, account.generation);
    }
    std::map<std::string, std::uint64_t, std::less<>> arriving;
    for (auto& account : config.accounts) {
      if (auto it = generations.find(account.account_id); it != generations.end()) {
        account.generation = it->second;
      } else {
        auto [slot, added] = arriving.emplace(account.account_id, 0);
        if (added) slot->second = new_generation();
        account.generation = slot->second;
      }
    }
    current = std::move(config);
  });
  auto prune = [&](auto& table) {
    for (auto it = table.begin(); it != table.end();) {
      it = keep.contains(it->first) ? std::next(it) : table.erase(it);
    }
  };
  SEEN.with(prune);
  UNREAD_COUNTS.with(prune);
  UNREAD_CLAIMS.with(prune);
  apply_badge();
  POLL_NOW.store(true);
}

void drop_account(std::string_view account_id) {
  CONFIG.with([&](auto& current) {
    if (!current) return;
    for (auto& account : current->accounts) {
      if (account.account_id == account_id) account.generation = new_generation();
    }
  });
  forget_seen_and_count(account_id);
  if (platform::App app = APP.get())
    (void)app->emit(commands::events::kSessionLost, session_lost(account_id));
}

bool drop_account(const WatchAccount& account) {
  // The refusal is of this copy's token: it says nothing about a session the page has configured
  // since, whether the account was added anew or only its token replaced.
  auto same_session = [&](const std::optional<WatchConfig>& config, std::uint64_t generation) {
    if (!config) return false;
    for (const auto& held : config->accounts) {
      if (held.account_id == account.account_id)
        return held.generation == generation && held.token == account.token;
    }
    return false;
  };
  std::uint64_t renewed = 0;
  bool ours = CONFIG.with([&](auto& current) {
    if (!same_session(current, account.generation)) return false;
    renewed = new_generation();
    for (auto& held : current->accounts) {
      if (held.account_id == account.account_id) held.generation = renewed;
    }
    return true;
  });
  if (!ours) return false;
  forget_seen_and_count(account.account_id);
  if (platform::App app = APP.get()) {
    CONFIG.with([&](const auto& current) {
      // Under the lock: once configure has replaced the session, no refusal of the old one follows.
      if (same_session(current, renewed)) {
        (void)app->emit(commands::events::kSessionLost, session_lost(account.account_id));
      }
    });
  }
  return true;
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
  auto client = http::Client::create({user_agent(), kRequestTimeout});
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
