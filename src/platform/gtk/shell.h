// The GTK shell as its parts see each other; private to platform/gtk. One class, its members
// implemented by concern: the application's life (gtk_backend.cpp), the window (main_window.cpp),
// the web view and its page (web_view.cpp), the handle given to the portable code
// (shell_handle.cpp), the menu (app_menu.cpp) and what the desktop opens for us (desktop_open.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/appearance.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/hidden_memory.h"
#include "platform/gtk/launcher_badge.h"
#include "platform/gtk/spelling.h"
#include "platform/gtk/ui_queue.h"

namespace platform::gtk {

class GtkShell : public Backend {
 public:
  explicit GtkShell(Options options) : options_(std::move(options)) {}

  Status build(Handlers handlers) override;
  int run() override;
  Status set_menu(const Menu& menu) override;
  App app() override { return handle_; }

  // Safe from any thread.
  UiQueue& queue() { return queue_; }
  bool main_exists() const { return main_created_.load(); }
  bool devtools_enabled() const;

  // UI thread only.
  void deliver_event(const std::string& name, const std::string& payload);
  void act_on_main(WindowAction action);
  void present_main(const std::string& activation_token);
  void show_badge(std::optional<std::int64_t> count);
  WindowInfo read_window() const;
  DisplayInfo read_display() const;
  void launch_uri(const std::string& uri, StatusFn done);
  void reveal(const std::string& path, StatusFn done);
  void toggle_inspector();
  void set_page_locales(std::vector<std::string> locales);
  void quit(int code, bool restart);
  // The menu's Quit (and --quit, and the status item's): the page is told first, so that what it holds for
  // later (the message being written) is kept; then quit(0, false). A page that does not answer within
  // kQuitWaitMs does not hold the program.
  void quit_after_page();
  static constexpr guint kQuitWaitMs = 2000;

  // Runs `read` on the UI thread and hands back its result: directly when called there,
  // otherwise by posting it and waiting a few seconds at most.
  template <class T>
  std::optional<T> read_on_ui(std::function<T()> read) {
    if (g_main_context_is_owner(g_main_context_default())) return read();
    auto answer = std::make_shared<std::promise<T>>();
    auto future = answer->get_future();
    if (!queue_.post([answer, read] { answer->set_value(read()); })) return std::nullopt;
    if (future.wait_for(std::chrono::seconds(3)) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

 private:
  // gtk_backend.cpp: the application's life.
  static void on_activate(GtkApplication* gapp, gpointer self);
  int quit_running_instance();
  void start_page_early();
  void finish_quit();
  void end_quit_wait();

  // main_window.cpp
  void create_main_window();
  static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
  // After repeated crashes of the page: a small native message in place of the page.
  void show_crash_notice();
  void hide_crash_notice();

  // web_view.cpp
  void create_web_view();
  void load_page(const std::string& uri);
  void reload_page();
  bool page_is_ours() const;
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  // app_menu.cpp
  void add_action(const char* name, std::function<void()> activate, const std::vector<std::string>& accels);

  Options options_;
  Handlers handlers_;
  App handle_;  // a ShellHandle
  UiQueue queue_;
  GtkApplication* gapp_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<CommandChannel> channel_;
  std::unique_ptr<Appearance> appearance_;
  std::unique_ptr<SpellChecker> spelling_;
  std::unique_ptr<HiddenMemory> hidden_memory_;
  std::atomic<bool> main_created_{false};
  int exit_code_ = 0;
  bool restart_ = false;
  bool quitting_ = false;
  guint quit_timer_ = 0;
  GCancellable* quit_cancel_ = nullptr;
  bool hidden_by_hide_ = false;  // hidden by the Hide item, so Show All brings it back
  LauncherBadge badge_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;
  // When the page's web process ended lately; a few in a short time stop the reloading.
  std::deque<std::chrono::steady_clock::time_point> page_crashes_;
  GtkWidget* crash_notice_ = nullptr;
};

}  // namespace platform::gtk
