// In-process stand-ins for the secret store, the idle inhibitor and the notification settings:
// they keep what the portable code hands them and answer as the test sets them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/services.h"

namespace platform::fake {

class FakeSecretService : public SecretService {
 public:
  Status open() override;
  Result<std::optional<std::string>> lookup(const std::string& name) override;
  Status store(const std::string& name, const std::string& label, const std::string& value) override;
  Status clear(const std::string& name) override;

  // Each empty: that call works (again).
  void fail_open_with(std::string error);
  void fail_lookup_with(std::string error);
  void fail_store_with(std::string error);
  // What is stored under `name`, with its label.
  std::optional<std::string> value(const std::string& name) const;
  std::optional<std::string> label(const std::string& name) const;
  int calls() const;

 private:
  mutable std::mutex mu_;
  std::string open_error_;
  std::string lookup_error_;
  std::string store_error_;
  std::map<std::string, std::pair<std::string, std::string>> items_;  // name -> label, value
  int calls_ = 0;
};

class FakeIdleInhibitor : public IdleInhibitor {
 public:
  Status inhibit() override;
  void fail_with(std::string error);
  int taken() const { return taken_.load(); }

 private:
  std::atomic<int> taken_{0};
  std::mutex mu_;
  std::string error_;
};

class FakeNotificationSettings : public NotificationSettings {
 public:
  Status open() override;
  void fail_with(std::string error);
  int opened() const { return opened_.load(); }

 private:
  std::atomic<int> opened_{0};
  std::mutex mu_;
  std::string error_;
};

}  // namespace platform::fake
