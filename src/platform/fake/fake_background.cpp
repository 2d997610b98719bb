/*
 * Holds what the code under test sets and answers with what the test prepared. Each object guards
 * its state with its own mutex, and handlers and completions are called only after that mutex is
 * released, so they may call back into the same object.
 */
#include "platform/fake/fake_background.h"

namespace platform::fake {

void FakeStatusItem::start(ActionHandler on_action) {
  std::lock_guard lock(mu_);
  started_ = true;
  on_action_ = std::move(on_action);
}

void FakeStatusItem::set_texts(const StatusTexts& texts) {
  std::lock_guard lock(mu_);
  texts_ = texts;
}

void FakeStatusItem::set_unread(std::optional<std::int64_t> total) {
  std::lock_guard lock(mu_);
  unread_.push_back(total);
}

bool FakeStatusItem::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

void FakeStatusItem::set_shown(bool shown) {
  std::lock_guard lock(mu_);
  shown_ = shown;
}

bool FakeStatusItem::started() const {
  std::lock_guard lock(mu_);
  return started_;
}

std::optional<StatusTexts> FakeStatusItem::texts() const {
  std::lock_guard lock(mu_);
  return texts_;
}

std::vector<std::optional<std::int64_t>> FakeStatusItem::unread() const {
  std::lock_guard lock(mu_);
  return unread_;
}

// Calls the handler given to start() on the caller's own thread. It is copied first because mu_ is
// not recursive: a handler asking shown() under the lock would deadlock. Before start() the choice
// is ignored.
void FakeStatusItem::choose(StatusAction action, const std::string& activation_token) {
  ActionHandler handler;
  {
    std::lock_guard lock(mu_);
    handler = on_action_;
  }
  if (handler) handler(action, activation_token);
}

Result<bool> FakeAutostart::enabled() const {
  std::lock_guard lock(mu_);
  if (!error_.empty()) return Error{error_};
  return on_;
}

Status FakeAutostart::set_enabled(bool on) {
  std::lock_guard lock(mu_);
  // A failing call leaves on_ unchanged, so enabled() gives the old value once the error is
  // cleared.
  if (!error_.empty()) return Error{error_};
  on_ = on;
  return ok_status();
}

void FakeAutostart::set_state(bool on) {
  std::lock_guard lock(mu_);
  on_ = on;
}

void FakeAutostart::fail_with(std::string error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

void FakeBackgroundPermission::request(const std::string& reason, std::function<void(Result<bool>)> done) {
  Result<bool> answer = true;
  {
    std::lock_guard lock(mu_);
    reasons_.push_back(reason);
    answer = answer_;
  }
  // The answer arrives before request() returns, so callers must not hold a lock that done takes.
  done(answer);
}

void FakeBackgroundPermission::answer_with(Result<bool> answer) {
  std::lock_guard lock(mu_);
  answer_ = std::move(answer);
}

std::vector<std::string> FakeBackgroundPermission::reasons() const {
  std::lock_guard lock(mu_);
  return reasons_;
}

}  // namespace platform::fake
