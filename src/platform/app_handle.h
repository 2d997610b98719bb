// The application handle: everything the portable code may ask of the running shell.
//
// Every member is safe to call from any thread. Requests are handed to the UI thread and carried
// out there in the order in which they were made, so events reach the page in emission order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

enum class WindowAction {
  Show,
  Hide,
  SetFocus,
  Unminimize,
  Minimize,
  ToggleMaximize,
  RequestUserAttention,
  ClearUserAttention,
  StartDragging,
  Close,
};

// Rectangles in physical pixels (logical points times the scale factor).
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the shell can tell about a window at the moment of asking.
struct WindowInfo {
  std::string title;
  std::string theme;  // "light" or "dark"
  double scale_factor = 1.0;
  Rect inner;  // the content area
  Rect outer;  // with the window manager's frame, where there is one
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
  bool always_on_top = false;
};

struct MonitorInfo {
  std::string name;
  Rect geometry;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
};

struct DisplayInfo {
  std::vector<MonitorInfo> monitors;
  std::optional<std::size_t> window_monitor;  // index of the monitor showing "main"
  std::optional<std::pair<int, int>> cursor;  // physical pixels on the desktop
};

// Called once with the outcome, from any thread.
using StatusFn = std::function<void(Status)>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Delivers the event to every page listener registered under `event` at delivery time.
  // false when the request could not be handed to the shell.
  virtual bool emit(std::string_view event, const nlohmann::json& payload) = 0;

  // Whether a window with this label exists (the one window is "main", from start-up on).
  virtual bool has_window(std::string_view label) const = 0;

  // Asks the shell to act on the window. false when there is no such window or the request could
  // not be handed over; what the window manager then does is not reported back.
  virtual bool window_action(std::string_view label, WindowAction action) = 0;

  // The launcher badge: a count above 0 is shown, nullopt removes the badge.
  virtual bool set_badge(std::optional<std::int64_t> count) = 0;
  // The launcher badge from a total read when the shell applies it, on the UI thread: of two
  // refreshes asked for from different threads, whichever is applied last reads the latest state,
  // so an older total can never stay shown. `total` must be safe to call from the UI thread.
  virtual bool refresh_badge(std::function<std::optional<std::int64_t>()> total) = 0;

  // Un-minimises, shows and focuses the window. `activation_token` is the desktop's token for
  // the user's action that asked for it (a notification click), which lets the window come to
  // the front where focus stealing is prevented; empty when there is none.
  virtual bool present_window(std::string_view label, const std::string& activation_token) = 0;

  // The window's state and the desktop's monitors and pointer, read on the UI thread (a call from
  // another thread waits for it, up to a few seconds). nullopt: no such window, or no answer.
  virtual std::optional<WindowInfo> window_info(std::string_view label) const = 0;
  virtual std::optional<DisplayInfo> display_info() const = 0;

  // Opens the URI with the desktop's default handler for its scheme. `done` gets an error when no
  // handler exists or launching it failed. The caller checks what may be opened.
  virtual void open_uri(const std::string& uri, StatusFn done) = 0;
  // Shows the file manager with the item selected (or, without one that can, its folder).
  virtual void reveal_item(const std::string& path, StatusFn done) = 0;

  // Opens or closes the web view's developer tools; an error when they are off in this run.
  virtual Status toggle_devtools() = 0;

  // The page's languages, most preferred first: the web view's spelling checker uses their
  // dictionaries ahead of the desktop's. false when the request could not be handed to the shell.
  virtual bool set_spelling_languages(std::vector<std::string> page_locales) = 0;

  // Ends the process with `code` once the event loop has stopped.
  virtual bool exit(int code) = 0;
  // The user's Quit from outside the page (the menu, the status item): the page is told first so
  // it can write what it holds (an unsent message), then the process ends with status 0.
  virtual bool quit() = 0;
  // Ends the event loop and replaces the process with a fresh copy of the same executable, with
  // the same arguments.
  virtual bool restart() = 0;
};

using App = std::shared_ptr<AppHandle>;

}  // namespace platform
