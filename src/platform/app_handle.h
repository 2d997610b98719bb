// The application handle: everything the portable code may ask of the running shell.
//
// Every member is safe to call from any thread. Requests are handed to the UI thread and carried
// out there in the order in which they were made, so events reach the page in emission order.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace platform {

enum class WindowAction {
  Show,
  Hide,
  SetFocus,
  Unminimize,
  Minimize,
  ToggleMaximize,
  RequestUserAttention,
  StartDragging,
  Close,
};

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
};

using App = std::shared_ptr<AppHandle>;

}  // namespace platform
