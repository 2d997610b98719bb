// The shell platform as the start-up code sees it: build the application, run its event loop,
// install the menu. One implementation per platform (gtk/ for Linux) and one in-process fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "util/result.h"

namespace platform {

// Standard menu items act by themselves; no handler of the program sees them.
enum class StandardItem {
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,
  CloseWindow,
};

struct MenuItem {
  enum class Kind { Custom, Standard, Separator };
  Kind kind = Kind::Separator;
  std::string id;     // Custom: the identifier handed to the menu handler
  std::string label;  // Custom: the text shown
  bool enabled = true;
  StandardItem standard = StandardItem::Quit;

  static MenuItem custom(std::string id, std::string label, bool enabled = true) {
    MenuItem m;
    m.kind = Kind::Custom;
    m.id = std::move(id);
    m.label = std::move(label);
    m.enabled = enabled;
    return m;
  }
  static MenuItem standard_item(StandardItem which) {
    MenuItem m;
    m.kind = Kind::Standard;
    m.standard = which;
    return m;
  }
  static MenuItem separator() { return MenuItem{}; }
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

using Menu = std::vector<Submenu>;

enum class WindowEvent { CloseRequested, Other };

struct RunEvent {
  enum class Kind { Ready, Reopen, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  bool has_visible_windows = false;  // Reopen only
};

// A command's reply: a JSON value, or the error text that rejects the page's call.
using CommandReply = Result<nlohmann::json>;
// Hands a command's reply back to the page. Call it exactly once, from any thread; the shell
// delivers it on the UI thread.
using ReplyFn = std::function<void(CommandReply)>;

struct Handlers {
  // Page commands. `args_json` is the arguments object as JSON text. Runs on the UI thread; the
  // reply may come at once or later (for work done on other threads).
  std::function<void(std::string_view name, std::string_view args_json, ReplyFn reply)> invoke;
  // Runs once on the UI thread after the main window exists; an error text is fatal.
  std::function<Status(const App&, class Backend&)> setup;
  // Clicks on menu items of the program's own (never standard items).
  std::function<void(const App&, std::string_view item_id)> menu;
  // Window events; returns true to cancel the event's default action (a close).
  std::function<bool(const App&, std::string_view label, WindowEvent)> window;
  // Run events of the event loop.
  std::function<void(const App&, const RunEvent&)> run_event;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Builds the application with its handlers. An error here is fatal for the process.
  virtual Status build(Handlers handlers) = 0;

  // Runs the event loop until the process is to end; returns the exit status. When the loop is
  // ready the backend creates the main window, starts loading the page, then runs `setup`.
  virtual int run() = 0;

  // Installs the application menu. Called from the setup hook on the UI thread.
  virtual Status set_menu(const Menu& menu) = 0;

  // The application handle; valid after build().
  virtual App app() = 0;
};

}  // namespace platform
