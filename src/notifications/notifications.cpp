#include "notifications/notifications.h"

#include <array>
#include <atomic>
#include <future>
#include <mutex>

#include "commands/registry.h"
#include "util/diag.h"

namespace notifications {

namespace {

std::mutex g_mu;  // guards the handle, the center, the waits and the time of the last probe
platform::App g_app_handle;
std::shared_ptr<NotificationCenter> g_center;
std::atomic<bool> g_available{false};
bool g_initialized = false;  // the once-guard; only reset_for_testing clears it
// The start's probe: may run off the UI thread, and whoever asks meanwhile waits for its answer
// rather than taking "unavailable" from a center that is only slow to answer.
std::shared_future<void> g_first_probe;
constexpr std::chrono::seconds kFirstProbeWait{3};
std::optional<std::chrono::steady_clock::time_point> g_last_probe;  // none: the center was never asked
std::chrono::milliseconds g_status_wait = kStatusWait;
std::chrono::milliseconds g_permission_wait = kPermissionWait;
std::chrono::milliseconds g_delivery_wait = kDeliveryWait;
std::chrono::milliseconds g_reprobe_interval = kReprobeInterval;

constexpr std::array<const char*, 7> kClickKeys = {"accountId", "email", "folder", "uid",
                                                   "uuid",      "from",  "subject"};

std::shared_ptr<NotificationCenter> center() {
  std::lock_guard lock(g_mu);
  return g_center;
}

platform::App app_handle() {
  std::lock_guard lock(g_mu);
  return g_app_handle;
}

std::chrono::milliseconds wait_of(const std::chrono::milliseconds& which) {
  std::lock_guard lock(g_mu);
  return which;
}

// Waits for a one-shot answer. A completion that is dropped without answering counts as no
// answer; an answer after the wait ended is dropped with the channel.
template <class T>
std::optional<T> wait_for_answer(std::future<T>& answer, std::chrono::milliseconds limit) {
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

// Whether notifications can be used now. While the center has said no, it is asked again when
// notifications are wanted, at most once per interval: a notification server may start after the
// program, and one that never comes must not cost a probe on every poll. Of callers that arrive
// together only the first probes; the others answer from the state they find.
bool available() {
  if (g_available.load()) return true;
  std::shared_future<void> first;
  {
    std::lock_guard lock(g_mu);
    first = g_first_probe;
  }
  if (first.valid() && first.wait_for(kFirstProbeWait) == std::future_status::ready && g_available.load())
    return true;
  std::shared_ptr<NotificationCenter> c;
  {
    std::lock_guard lock(g_mu);
    if (!g_center || !g_last_probe) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - *g_last_probe < g_reprobe_interval) return false;
    g_last_probe = now;
    c = g_center;
  }
  if (!c->probe()) return false;
  if (!g_available.exchange(true)) diag::line("native notifications are now available");
  return true;
}

}  // namespace

void set_center(std::shared_ptr<NotificationCenter> c) {
  std::lock_guard lock(g_mu);
  g_center = std::move(c);
}

void initialize(platform::App app) {
  std::shared_ptr<NotificationCenter> c;
  auto probed = std::make_shared<std::promise<void>>();
  {
    std::lock_guard lock(g_mu);
    if (!g_app_handle) g_app_handle = std::move(app);
    if (g_initialized) return;
    g_initialized = true;
    c = g_center;
    if (c) g_last_probe = std::chrono::steady_clock::now();
    g_first_probe = probed->get_future().share();
  }
  // Answered on every way out below.
  struct Answered {
    std::shared_ptr<std::promise<void>> promise;
    ~Answered() { promise->set_value(); }
  } answered{probed};
  if (!c) {
    diag::line("native notifications skipped (no notification center on this platform)");
    return;
  }
  // Installed whatever the probe says: a later probe may make the center usable.
  c->set_click_handler([](const UserInfo& info, const std::string& activation_token) {
    did_receive_notification(info, activation_token);
  });
  Status usable = c->probe();
  if (!usable) {
    diag::line("native notifications skipped (" + usable.error() + ")");
    return;
  }
  g_available.store(true);
}

std::string authorization_status() {
  auto c = center();
  if (!c || !available()) return "unavailable";
  auto promise = std::make_shared<std::promise<std::string>>();
  auto answer = promise->get_future();
  c->authorization_status([promise](std::string status) {
    try {
      promise->set_value(std::move(status));
    } catch (const std::future_error&) {
      // answered twice; the first answer stands
    }
  });
  promise.reset();  // the completion holds the only reference: dropping it breaks the channel
  return wait_for_answer(answer, wait_of(g_status_wait)).value_or("unknown");
}

std::string request_authorization() {
  auto c = center();
  if (!c || !available()) return "unavailable";
  auto promise = std::make_shared<std::promise<bool>>();
  auto answer = promise->get_future();
  c->request_authorization([promise](bool granted, std::optional<std::string> error) {
    if (error) diag::line("notification authorization error: " + *error);
    try {
      promise->set_value(granted);
    } catch (const std::future_error&) {
    }
  });
  promise.reset();
  auto granted = wait_for_answer(answer, wait_of(g_permission_wait));
  if (!granted) return authorization_status();
  if (*granted) return "authorized";
  return authorization_status() == "notDetermined" ? "notDetermined" : "denied";
}

Status show_notification(const std::string& title, const std::string& body,
                         const std::optional<nlohmann::json>& user_info) {
  auto c = center();
  if (!c || !available()) return Error{kUnavailableText};
  Notification n;
  n.identifier = identifier_for(std::chrono::system_clock::now());
  n.title = title;
  n.body = body;
  if (user_info && user_info->is_object()) n.user_info = user_info_from_json(*user_info);
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  c->add(n, [promise](std::optional<std::string> error) {
    try {
      promise->set_value(std::move(error));
    } catch (const std::future_error&) {
    }
  });
  promise.reset();
  auto result = wait_for_answer(answer, wait_of(g_delivery_wait));
  if (!result) return Error{kTimedOutText};
  if (*result) return Error{**result};
  return ok_status();
}

void did_receive_notification(const UserInfo& user_info, const std::string& activation_token) {
  platform::App app = app_handle();
  if (!app) return;
  (void)app->present_window("main", activation_token);
  nlohmann::json payload = click_payload(user_info);
  if (!payload.empty()) (void)app->emit(commands::events::kNotificationClick, payload);
}

UserInfo user_info_from_json(const nlohmann::json& extra) {
  UserInfo out;
  if (!extra.is_object()) return out;
  for (const auto& [key, value] : extra.items()) {
    out[key] = value.is_string() ? value.get<std::string>()
                                 : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return out;
}

nlohmann::json click_payload(const UserInfo& user_info) {
  nlohmann::json payload = nlohmann::json::object();
  for (const char* key : kClickKeys) {
    if (auto it = user_info.find(key); it != user_info.end()) payload[key] = it->second;
  }
  return payload;
}

std::string identifier_for(std::chrono::system_clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return "velmora-" + std::to_string(ms < 0 ? 0 : ms);
}

void set_waits_for_testing(std::chrono::milliseconds status, std::chrono::milliseconds permission,
                           std::chrono::milliseconds delivery) {
  std::lock_guard lock(g_mu);
  g_status_wait = status;
  g_permission_wait = permission;
  g_delivery_wait = delivery;
}

void set_reprobe_interval_for_testing(std::chrono::milliseconds interval) {
  std::lock_guard lock(g_mu);
  g_reprobe_interval = interval;
}

void reset_for_testing() {
  std::shared_ptr<NotificationCenter> old;  // let go after the lock: its thread may be in a click
  std::lock_guard lock(g_mu);
  g_app_handle.reset();
  old = std::move(g_center);
  g_available.store(false);
  g_initialized = false;
  g_first_probe = {};
  g_last_probe.reset();
  g_reprobe_interval = kReprobeInterval;
  g_status_wait = kStatusWait;
  g_permission_wait = kPermissionWait;
  g_delivery_wait = kDeliveryWait;
}

}  // namespace notifications
