// Living in the background: the status item in the desktop's panel, starting at login, and the
// desktop's permission to keep running without a window. One implementation per platform (gtk/
// for Linux: StatusNotifierItem over D-Bus, an XDG autostart entry, the background portal) and
// in-process fakes for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace platform {

// What the status item's menu offers.
enum class StatusAction { ShowWindow, CheckMail, Quit };

// The item's texts, in the page's language. `unread` holds "{count}", filled with the total.
struct StatusTexts {
  std::string show_window;
  std::string check_mail;
  std::string quit;
  std::string unread;
  std::string no_unread;

  bool operator==(const StatusTexts&) const = default;
};

// The program's icon in the desktop's panel (a tray), with the unread total and a small menu.
// Every member is safe to call from any thread.
class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // Called with the menu choice (or ShowWindow for a click on the icon) and the desktop's
  // activation token for that click (empty when there is none), on a thread of the item's own.
  using ActionHandler = std::function<void(StatusAction action, const std::string& activation_token)>;

  // Starts offering the item: it is shown whenever a panel that shows such items is present,
  // including one that appears later. Where none is, the item is absent and says nothing.
  virtual void start(ActionHandler on_action) = 0;
  virtual void set_texts(const StatusTexts& texts) = 0;
  // The unread total; nullopt (or 0) for none.
  virtual void set_unread(std::optional<std::int64_t> total) = 0;
  // Whether a panel shows the item at the moment of asking.
  virtual bool shown() const = 0;
};

// Starting the program when the user logs in, without its window.
class Autostart {
 public:
  virtual ~Autostart() = default;

  // Whether the program starts at login, read from the desktop's own record each time (the user
  // may have changed it elsewhere).
  virtual Result<bool> enabled() const = 0;
  virtual Status set_enabled(bool on) = 0;
};

// The desktop's leave to keep the program running without a window (the background portal on
// Linux), so that it is listed among the programs running in the background and not ended.
class BackgroundPermission {
 public:
  virtual ~BackgroundPermission() = default;

  // Asks once; `reason` is shown to the user where the desktop asks them. `done` hears, on a
  // thread of its own, whether it was allowed, or why there was no answer (no portal answers).
  virtual void request(const std::string& reason, std::function<void(Result<bool> allowed)> done) = 0;
};

}  // namespace platform
