// In-process shell for tests: records what the portable code asks of the shell.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/backend.h"

namespace platform::fake {

struct EmittedEvent {
  std::string name;
  nlohmann::json payload;
};

struct WindowRequest {
  std::string label;
  WindowAction action;
  bool operator==(const WindowRequest&) const = default;
};

class FakeApp : public AppHandle {
 public:
  bool emit(std::string_view event, const nlohmann::json& payload) override;
  bool has_window(std::string_view label) const override;
  bool window_action(std::string_view label, WindowAction action) override;
  bool set_badge(std::optional<std::int64_t> count) override;
  bool refresh_badge(std::function<std::optional<std::int64_t>()> total) override;
  bool present_window(std::string_view label, const std::string& activation_token) override;
  std::optional<WindowInfo> window_info(std::string_view label) const override;
  std::optional<DisplayInfo> display_info() const override;
  void open_uri(const std::string& uri, StatusFn done) override;
  void reveal_item(const std::string& path, StatusFn done) override;
  Status toggle_devtools() override;
  bool set_spelling_languages(std::vector<std::string> page_locales) override;
  bool exit(int code) override;
  bool quit() override;
  bool restart() override;

  // Test controls and observations; all thread-safe.
  void set_main_window(bool exists);
  void set_emit_fails(bool fails);
  bool main_visible() const;
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  std::vector<WindowRequest> window_requests() const;
  // The activation tokens of present_window requests, in order ("" for none).
  std::vector<std::string> activation_tokens() const;
  std::vector<std::optional<std::int64_t>> badges() const;
  std::optional<std::int64_t> last_badge() const;  // nullopt: none shown (or never set)
  // Badge requests wait, as they wait for the real shell's UI thread, until the test takes them
  // and runs them in the order it likes. Off by default: requests are carried out at once.
  void set_defer_ui_work(bool defer);
  std::vector<std::function<void()>> take_deferred_ui_work();
  void clear();

  // The window's reported state (its visibility follows show and hide requests).
  void set_window_info(const WindowInfo& info);
  void set_display_info(const DisplayInfo& info);
  // URI schemes that have a default handler; others fail to open. Default: mailto, tel, http,
  // https.
  void set_uri_handlers(std::set<std::string> schemes);
  std::vector<std::string> opened_uris() const;
  std::vector<std::string> revealed_items() const;
  void set_devtools_available(bool available);
  int devtools_toggles() const;
  // The page's languages of each set_spelling_languages request, in order.
  std::vector<std::vector<std::string>> spelling_requests() const;
  std::vector<int> exit_requests() const;
  int quit_requests() const;
  int restart_requests() const;

 private:
  mutable std::mutex mu_;
  bool main_exists_ = true;
  bool main_visible_ = true;
  bool emit_fails_ = false;
  std::vector<EmittedEvent> events_;
  std::vector<WindowRequest> windows_;
  std::vector<std::string> activation_tokens_;
  std::vector<std::optional<std::int64_t>> badges_;
  bool defer_ui_work_ = false;
  std::vector<std::function<void()>> deferred_ui_work_;
  WindowInfo window_info_;
  DisplayInfo display_info_;
  std::set<std::string> uri_handlers_{"mailto", "tel", "http", "https"};
  std::vector<std::string> opened_;
  std::vector<std::string> revealed_;
  bool devtools_available_ = true;
  int devtools_toggles_ = 0;
  std::vector<std::vector<std::string>> spelling_;
  std::vector<int> exits_;
  int restarts_ = 0;
  int quits_ = 0;
};

// A backend whose event loop is the test: run() reports ready, creates "main" and runs setup.
class FakeBackend : public Backend {
 public:
  FakeBackend();
  Status build(Handlers handlers) override;
  int run() override;
  Status set_menu(const Menu& menu) override;
  App app() override { return app_; }

  std::shared_ptr<FakeApp> fake() const { return app_; }
  const Handlers& handlers() const { return handlers_; }
  const Menu& menu() const { return menu_; }
  void fail_build_with(std::string error) { build_error_ = std::move(error); }
  void fail_menu_with(std::string error) { menu_error_ = std::move(error); }
  // Order in which the backend's steps happened ("build", "window", "setup", "menu").
  const std::vector<std::string>& steps() const { return steps_; }

  // Simulated user actions, delivered as the real backend would.
  void close_main();
  void reopen(bool has_visible_windows);
  void click_menu(std::string_view id);

 private:
  std::shared_ptr<FakeApp> app_;
  Handlers handlers_;
  Menu menu_;
  std::string build_error_;
  std::string menu_error_;
  std::vector<std::string> steps_;
};

}  // namespace platform::fake
