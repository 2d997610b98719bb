// A notification center for tests: records what is shown, answers as told, and can click.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "notifications/center.h"

namespace platform::fake {

class FakeNotificationCenter : public notifications::NotificationCenter {
 public:
  enum class Answer {
    Now,    // answer on a thread of the center's own, right away
    Never,  // keep the completion and never call it
    Drop,   // destroy the completion without calling it
  };

  ~FakeNotificationCenter() override;

  Status probe() override;
  void authorization_status(std::function<void(std::string)> done) override;
  void request_authorization(std::function<void(bool, std::optional<std::string>)> done) override;
  void add(const notifications::Notification& n,
           std::function<void(std::optional<std::string>)> done) override;
  void set_click_handler(ClickHandler on_click) override;

  // Settings.
  void set_unusable(std::string reason);  // empty: usable again
  // Probes wait until released (at most 10 s), as a server slow to answer.
  void hold_probes();
  void release_probes();
  int probes_answered() const;
  void set_status(std::string status);
  void set_grant(bool granted, std::optional<std::string> error = {});
  void set_delivery_error(std::optional<std::string> error);
  void set_answer(Answer how);

  // Observations and actions.
  std::vector<notifications::Notification> shown() const;
  int status_asks() const;
  int probes() const;
  void click(const notifications::UserInfo& info, const std::string& activation_token = {});

 private:
  void answer(std::function<void()> call);

  mutable std::mutex mu_;
  std::string unusable_;
  std::string status_ = "authorized";
  bool granted_ = true;
  std::optional<std::string> grant_error_;
  std::optional<std::string> delivery_error_;
  Answer how_ = Answer::Now;
  std::vector<notifications::Notification> shown_;
  int status_asks_ = 0;
  int probes_ = 0;
  bool probes_held_ = false;
  int probes_answered_ = 0;
  std::condition_variable probes_released_;
  ClickHandler on_click_;
  std::vector<std::function<void()>> kept_;
  std::vector<std::thread> threads_;
};

}  // namespace platform::fake
