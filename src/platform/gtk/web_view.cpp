// The web view and its page: the web context with its storage folders and the page's scheme, the
// command channel, what the view may navigate to, automation, and recovering from a crashed page.
#include <cstring>

#include "assets/policy.h"
#include "platform/gtk/bench_marks.h"
#include "platform/gtk/context_menu.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/file_drops.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/popups.h"
#include "platform/gtk/print.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/shell.h"
#include "platform/gtk/spelling.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

const std::string kScheme(assets::kPageScheme);
const std::string kPageOrigin(assets::kPageOrigin);

// Three ends of the page within this time stop the reloading.
constexpr std::size_t kCrashLimit = 3;
constexpr auto kCrashWindow = std::chrono::minutes(1);

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it used too much memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "it was ended on purpose";
  }
  return "unknown reason";
}

}  // namespace

bool GtkShell::devtools_enabled() const {
  return diag::debug_enabled();
}

void GtkShell::create_web_view() {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + options_.data_dir_name;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options_.data_dir_name;
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = new_web_context(data);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  webkit_web_context_register_uri_scheme(context_, kScheme.c_str(), &serve_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());
  attach_downloads(context_);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  channel_ = std::make_unique<CommandChannel>(
      queue_,
      [this](std::string_view name, std::string_view args, ReplyFn reply) {
        handlers_.invoke(name, args, std::move(reply));
      },
      [this] { return page_is_ours(); });
  channel_->install(content);
  if (options_.bench_marks) {
    WebKitUserScript* marks =
        webkit_user_script_new(bench_marks::kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, marks);
    webkit_user_script_unref(marks);
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  // The window holds the view, and takes it out while the crash notice is shown.
  g_object_ref_sink(view_);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, diag::debug_enabled() ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_rendering_policy(view_);
  if (options_.bench_marks) g_object_set(settings, "enable-write-console-messages-to-stdout", TRUE, nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShell::on_web_process_terminated), this);
  attach_context_menu(view_, diag::debug_enabled(),
                      [this](const std::string& uri, StatusFn done) { launch_uri(uri, std::move(done)); });
  refuse_new_views(view_,
                   [this](const std::string& uri, StatusFn done) { launch_uri(uri, std::move(done)); });
  attach_print(view_);
  attach_file_drops(view_, [this] { return page_is_ours(); });
  spelling_ = std::make_unique<SpellChecker>(context_);
  spelling_->start_after_load(view_);
  bench_marks::shell_mark("view-created");
}

// Only the page asks, so its view (and the checker) exist by then.
void GtkShell::set_page_locales(std::vector<std::string> locales) {
  if (spelling_ != nullptr) spelling_->set_page_locales(std::move(locales));
}

void GtkShell::load_page(const std::string& uri) {
  webkit_web_view_load_uri(view_, uri.c_str());
}

// A fresh load of the page where it was (a GET of our own scheme: nothing is sent again).
void GtkShell::reload_page() {
  const char* uri = webkit_web_view_get_uri(view_);
  load_page(page_is_ours() && uri != nullptr ? std::string(uri) : kPageOrigin + "/");
}

bool GtkShell::page_is_ours() const {
  const char* uri = webkit_web_view_get_uri(view_);
  std::string prefix = kPageOrigin + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean GtkShell::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer self_ptr) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No window of ours; what the link opener allows opens on the desktop.
    auto* self = static_cast<GtkShell*>(self_ptr);
    decide_new_window(
        decision, [self](const std::string& uri, StatusFn done) { self->launch_uri(uri, std::move(done)); });
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  // Frames may load what the page's own policy allows; the main view stays on the packed page.
  if (!webkit_navigation_action_is_redirect(action) &&
      webkit_navigation_action_get_frame_name(action) == nullptr && uri != nullptr &&
      std::strncmp(uri, "velmora:", 8) != 0 && std::strncmp(uri, "about:", 6) != 0 &&
      std::strncmp(uri, "blob:", 5) != 0 && std::strncmp(uri, "data:", 5) != 0) {
    if (download_instead(action)) {
      webkit_policy_decision_download(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  return FALSE;
}

void GtkShell::on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self_ptr) {
  // A new document in the top frame: the command channel's capability of the last one ends.
  if (event == WEBKIT_LOAD_STARTED) static_cast<GtkShell*>(self_ptr)->channel_->renew();
  if (event == WEBKIT_LOAD_STARTED) bench_marks::shell_mark("navigation-started");
  if (event == WEBKIT_LOAD_COMMITTED) bench_marks::shell_mark("navigation-committed");
}

// The window keeps the page's last picture but nothing answers; the page restores itself from
// its storage on a fresh load, as after a restart. Replies and events meant for the old page are
// not sent again. A page that keeps ending is not reloaded in a loop: the user decides.
void GtkShell::on_web_process_terminated(WebKitWebView* /*view*/, WebKitWebProcessTerminationReason reason,
                                         gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  auto now = std::chrono::steady_clock::now();
  while (!self->page_crashes_.empty() && now - self->page_crashes_.front() > kCrashWindow) {
    self->page_crashes_.pop_front();
  }
  self->page_crashes_.push_back(now);
  if (self->page_crashes_.size() >= kCrashLimit) {
    diag::line(std::string("the page ended (") + termination_reason(reason) + ") " +
               std::to_string(self->page_crashes_.size()) +
               " times within a minute; waiting for Reload or Quit");
    self->show_crash_notice();
    return;
  }
  diag::line(std::string("the page ended (") + termination_reason(reason) + "); reloading it");
  self->reload_page();
}

void GtkShell::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                     gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->options_.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer self_ptr) {
  // The session drives the real main view, not a view of its own.
  return static_cast<GtkShell*>(self_ptr)->view_;
}

void GtkShell::deliver_event(const std::string& name, const std::string& payload) {
  if (view_ == nullptr) return;
  std::string script =
      "window.__velmora&&window.__velmora.__deliver(" + dump_json(name) + "," + payload + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::toggle_inspector() {
  if (view_ == nullptr) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // The inspector has a view of its own only while it is open.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

}  // namespace platform::gtk
