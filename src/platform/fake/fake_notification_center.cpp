/*
 * Plays a notification center whose answers a test can set, delay or withhold. Each asynchronous
 * request takes its result under the mutex, wraps it with the completion and passes both to
 * answer(), which runs them on a new thread, keeps them or drops them. Probes are different: they
 * block the calling thread while held.
 */
#include "platform/fake/fake_notification_center.h"

namespace platform::fake {

FakeNotificationCenter::~FakeNotificationCenter() {
  // Waits for completions still running, so whatever they use must outlive this object. Destroying
  // a joinable std::thread would end the process.
  for (auto& t : threads_) t.join();
}

Status FakeNotificationCenter::probe() {
  std::unique_lock lock(mu_);
  ++probes_;
  // The wait gives up mu_, so release_probes() and the getters work meanwhile. A held probe shows
  // as probes() 1 and probes_answered() 0; after 10 seconds it goes on even if still held.
  probes_released_.wait_for(lock, std::chrono::seconds(10), [this] { return !probes_held_; });
  ++probes_answered_;
  if (!unusable_.empty()) return Error{unusable_};
  return ok_status();
}

void FakeNotificationCenter::hold_probes() {
  std::lock_guard lock(mu_);
  probes_held_ = true;
}

void FakeNotificationCenter::release_probes() {
  {
    std::lock_guard lock(mu_);
    probes_held_ = false;
  }
  probes_released_.notify_all();
}

int FakeNotificationCenter::probes_answered() const {
  std::lock_guard lock(mu_);
  return probes_answered_;
}

// Takes mu_ itself, so callers must have released it.
void FakeNotificationCenter::answer(std::function<void()> call) {
  std::lock_guard lock(mu_);
  switch (how_) {
    case Answer::Now:
      // The new thread does not hold mu_, so a completion may call the center again.
      threads_.emplace_back(std::move(call));
      break;
    case Answer::Never:
      kept_.push_back(std::move(call));
      break;
    case Answer::Drop:
      break;  // `call` and the completion it holds are destroyed here
  }
}

void FakeNotificationCenter::authorization_status(std::function<void(std::string)> done) {
  std::string status;
  {
    std::lock_guard lock(mu_);
    ++status_asks_;
    status = status_;
  }
  // The status is fixed when asked: a later set_status() does not alter an answer under way.
  answer([done = std::move(done), status] { done(status); });
}

void FakeNotificationCenter::request_authorization(
    std::function<void(bool, std::optional<std::string>)> done) {
  bool granted;
  std::optional<std::string> error;
  {
    std::lock_guard lock(mu_);
    granted = granted_;
    error = grant_error_;
  }
  answer([done = std::move(done), granted, error] { done(granted, error); });
}

void FakeNotificationCenter::add(const notifications::Notification& n,
                                 std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> error;
  {
    std::lock_guard lock(mu_);
    error = delivery_error_;
    // Recorded when asked for, even if the mode is Never or Drop and done is not called; a failed
    // delivery is not recorded.
    if (!error) shown_.push_back(n);
  }
  answer([done = std::move(done), error] { done(error); });
}

void FakeNotificationCenter::set_click_handler(ClickHandler on_click) {
  std::lock_guard lock(mu_);
  on_click_ = std::move(on_click);
}

void FakeNotificationCenter::set_unusable(std::string reason) {
  std::lock_guard lock(mu_);
  unusable_ = std::move(reason);
}
void FakeNotificationCenter::set_status(std::string status) {
  std::lock_guard lock(mu_);
  status_ = std::move(status);
}
void FakeNotificationCenter::set_grant(bool granted, std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  granted_ = granted;
  grant_error_ = std::move(error);
}
void FakeNotificationCenter::set_delivery_error(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  delivery_error_ = std::move(error);
}
void FakeNotificationCenter::set_answer(Answer how) {
  std::lock_guard lock(mu_);
  how_ = how;
}

std::vector<notifications::Notification> FakeNotificationCenter::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

int FakeNotificationCenter::status_asks() const {
  std::lock_guard lock(mu_);
  return status_asks_;
}

int FakeNotificationCenter::probes() const {
  std::lock_guard lock(mu_);
  return probes_;
}

void FakeNotificationCenter::click(const notifications::UserInfo& info, const std::string& activation_token) {
  ClickHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = on_click_;
  }
  // Called without the lock, on the thread of the test that clicks.
  if (handler) handler(info, activation_token);
}

}  // namespace platform::fake
