// The desktop's services beside the window that the portable code uses: the protected store for
// secrets, the idle inhibitor, the notification settings. One implementation per platform (gtk/
// for Linux: the Secret Service through libsecret, logind over D-Bus, the desktop's settings
// application) and in-process fakes for tests (fake/).
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace platform {

// A store that keeps named values for the user across runs, protected by the desktop's login.
// Its calls may block (a keyring asking to be unlocked); errors carry the service's own text.
class SecretService {
 public:
  virtual ~SecretService() = default;

  // Opens a session with the store; an error when none answers.
  virtual Status open() = 0;
  // The value stored under `name`, or nothing when there is none.
  virtual Result<std::optional<std::string>> lookup(const std::string& name) = 0;
  // Stores `value` under `name`; `label` is what the desktop's keyring manager shows for it.
  virtual Status store(const std::string& name, const std::string& label, const std::string& value) = 0;
  // Deletes the value under `name`; deleting what is not there is no failure.
  virtual Status clear(const std::string& name) = 0;
};

// Keeps the system from idling the process away; held from a successful `inhibit` until exit.
class IdleInhibitor {
 public:
  virtual ~IdleInhibitor() = default;
  virtual Status inhibit() = 0;
};

// The desktop's own notification settings, shown to the user.
class NotificationSettings {
 public:
  virtual ~NotificationSettings() = default;
  // Opens them without waiting for them; an error when this desktop offers none.
  virtual Status open() = 0;
};

}  // namespace platform
