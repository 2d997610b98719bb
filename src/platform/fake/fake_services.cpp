/*
 * Stands in for three desktop services with state kept in memory. Every request is counted,
 * including those that fail, and an error text set by the test makes the matching request fail
 * until it is set to empty. The secret store keeps one label and value per name.
 */
#include "platform/fake/fake_services.h"

namespace platform::fake {

namespace {

// Turns a stored error text into a result: empty means success, anything else becomes the error.
Status status_of(const std::string& error) {
  if (error.empty()) return ok_status();
  return Error{error};
}

}  // namespace

Status FakeSecretService::open() {
  std::lock_guard lock(mu_);
  ++calls_;
  return status_of(open_error_);
}

Result<std::optional<std::string>> FakeSecretService::lookup(const std::string& name) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (!lookup_error_.empty()) return Error{lookup_error_};
  auto it = items_.find(name);
  // A missing name is a success holding an empty optional, which callers can tell apart from a
  // failed lookup.
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second.second};
}

Status FakeSecretService::store(const std::string& name, const std::string& label, const std::string& value) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (!store_error_.empty()) return Error{store_error_};
  // Storing under a name already present replaces both its label and its value.
  items_.insert_or_assign(name, std::make_pair(label, value));
  return ok_status();
}

Status FakeSecretService::clear(const std::string& name) {
  std::lock_guard lock(mu_);
  ++calls_;
  // Clearing shares the error of store(), so fail_store_with() makes both fail. Clearing a name
  // that is not there succeeds.
  if (!store_error_.empty()) return Error{store_error_};
  items_.erase(name);
  return ok_status();
}

void FakeSecretService::fail_open_with(std::string error) {
  std::lock_guard lock(mu_);
  open_error_ = std::move(error);
}

void FakeSecretService::fail_lookup_with(std::string error) {
  std::lock_guard lock(mu_);
  lookup_error_ = std::move(error);
}

void FakeSecretService::fail_store_with(std::string error) {
  std::lock_guard lock(mu_);
  store_error_ = std::move(error);
}

std::optional<std::string> FakeSecretService::value(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(name);
  if (it == items_.end()) return std::nullopt;
  return it->second.second;
}

std::optional<std::string> FakeSecretService::label(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(name);
  if (it == items_.end()) return std::nullopt;
  return it->second.first;
}

int FakeSecretService::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

Status FakeIdleInhibitor::inhibit() {
  // Counted before the error is looked at, so taken() includes refused requests. The counter is
  // atomic and is read without the mutex.
  taken_.fetch_add(1);
  std::lock_guard lock(mu_);
  return status_of(error_);
}

void FakeIdleInhibitor::fail_with(std::string error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

Status FakeNotificationSettings::open() {
  opened_.fetch_add(1);
  std::lock_guard lock(mu_);
  return status_of(error_);
}

void FakeNotificationSettings::fail_with(std::string error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

}  // namespace platform::fake
