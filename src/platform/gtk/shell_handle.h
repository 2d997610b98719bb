// The application handle given to the portable code: every request is posted to the UI thread.
#pragma once

#include "platform/app_handle.h"

namespace platform::gtk {

class GtkShell;

class ShellHandle : public AppHandle {
 public:
  // The shell is borrowed, not owned, and queued closures copy the same pointer, so it must
  // outlive both the handle and the work still waiting.
  explicit ShellHandle(GtkShell* shell) : shell_(shell) {}
  bool emit(std::string_view event, const nlohmann::json& payload) override;
  bool has_window(std::string_view label) const override;
  bool window_action(std::string_view label, WindowAction action) override;
  bool set_badge(std::optional<std::int64_t> count) override;
  bool refresh_badge(std::function<std::optional<std::int64_t>()> total) override;
  bool present_window(std::string_view label, const std::string& activation_token) override;
  // Off the UI thread this blocks the caller for up to three seconds; on it, the read runs
  // directly.
  std::optional<WindowInfo> window_info(std::string_view label) const override;
  std::optional<DisplayInfo> display_info() const override;
  // If the queue is closed, done is called with an error before this returns.
  void open_uri(const std::string& uri, StatusFn done) override;
  void reveal_item(const std::string& path, StatusFn done) override;
  Status toggle_devtools() override;
  bool set_spelling_languages(std::vector<std::string> page_locales) override;
  bool exit(int code) override;
  bool quit() override;
  bool restart() override;

 private:
  GtkShell* shell_;
};

}  // namespace platform::gtk
