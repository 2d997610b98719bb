// In-process stand-ins for the status item, the login entry and the background permission: they
// record what the portable code asks and answer as the test sets them.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/background.h"

namespace platform::fake {

class FakeStatusItem : public StatusItem {
 public:
  void start(ActionHandler on_action) override;
  void set_texts(const StatusTexts& texts) override;
  void set_unread(std::optional<std::int64_t> total) override;
  bool shown() const override;

  void set_shown(bool shown);
  bool started() const;
  std::optional<StatusTexts> texts() const;
  std::vector<std::optional<std::int64_t>> unread() const;
  // A choice made in the panel, as the real item reports it.
  void choose(StatusAction action, const std::string& activation_token = {});

 private:
  mutable std::mutex mu_;
  bool shown_ = false;
  bool started_ = false;
  ActionHandler on_action_;
  std::optional<StatusTexts> texts_;
  std::vector<std::optional<std::int64_t>> unread_;
};

class FakeAutostart : public Autostart {
 public:
  Result<bool> enabled() const override;
  Status set_enabled(bool on) override;

  void set_state(bool on);            // as if the user changed it elsewhere
  void fail_with(std::string error);  // empty: works again

 private:
  mutable std::mutex mu_;
  bool on_ = false;
  std::string error_;
};

class FakeBackgroundPermission : public BackgroundPermission {
 public:
  void request(const std::string& reason, std::function<void(Result<bool>)> done) override;

  void answer_with(Result<bool> answer);
  std::vector<std::string> reasons() const;

 private:
  mutable std::mutex mu_;
  Result<bool> answer_ = true;
  std::vector<std::string> reasons_;
};

}  // namespace platform::fake
