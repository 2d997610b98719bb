#include "platform/gtk/gtk_backend.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "assets/policy.h"
#include "assets/serve.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/launcher_badge.h"
#include "platform/gtk/ui_queue.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

const std::string kScheme(assets::kPageScheme);
const std::string kPageOrigin(assets::kPageOrigin);
constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 640;

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

class GtkShell;

// The handle given to the portable code; posts every request to the UI thread.
class Handle : public AppHandle {
 public:
  explicit Handle(GtkShell* shell) : shell_(shell) {}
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
  bool exit(int code) override;
  bool restart() override;

 private:
  GtkShell* shell_;
};

class GtkShell : public Backend {
 public:
  explicit GtkShell(Options options) : options_(std::move(options)) {}

  Status build(Handlers handlers) override;
  int run() override;
  Status set_menu(const Menu& menu) override;
  App app() override { return handle_; }

  // UI thread or any thread, as marked.
  UiQueue& queue() { return queue_; }                                       // any thread
  bool main_exists() const { return main_created_.load(); }                 // any thread
  void deliver_event(const std::string& name, const std::string& payload);  // UI thread
  void act_on_main(WindowAction action);                                    // UI thread
  void present_main(const std::string& activation_token);                   // UI thread
  void show_badge(std::optional<std::int64_t> count);                       // UI thread
  WindowInfo read_window() const;                                           // UI thread
  DisplayInfo read_display() const;                                         // UI thread
  void launch_uri(const std::string& uri, StatusFn done);                   // UI thread
  void reveal(const std::string& path, StatusFn done);                      // UI thread
  void toggle_inspector();                                                  // UI thread
  void quit(int code, bool restart);                                        // UI thread
  bool devtools_enabled() const { return diag::debug_enabled(); }           // any thread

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
  static void on_activate(GtkApplication* gapp, gpointer self);
  static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  void create_main_window();
  int quit_running_instance();
  bool page_is_ours() const;
  void add_action(const char* name, std::function<void()> activate, const std::vector<std::string>& accels);

  Options options_;
  Handlers handlers_;
  std::shared_ptr<Handle> handle_;
  UiQueue queue_;
  GtkApplication* gapp_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  JSCContext* reply_context_ = nullptr;
  std::atomic<bool> main_created_{false};
  int exit_code_ = 0;
  bool restart_ = false;
  bool hidden_by_hide_ = false;  // hidden by the Hide item, so Show All brings it back
  LauncherBadge badge_;
  std::vector<std::unique_ptr<std::function<void()>>> actions_;
};

bool Handle::emit(std::string_view event, const nlohmann::json& payload) {
  return shell_->queue().post([shell = shell_, name = std::string(event), text = dump_json(payload)] {
    shell->deliver_event(name, text);
  });
}

bool Handle::has_window(std::string_view label) const {
  return label == "main" && shell_->main_exists();
}

bool Handle::window_action(std::string_view label, WindowAction action) {
  if (!has_window(label)) return false;
  return shell_->queue().post([shell = shell_, action] { shell->act_on_main(action); });
}

bool Handle::set_badge(std::optional<std::int64_t> count) {
  return shell_->queue().post([shell = shell_, count] { shell->show_badge(count); });
}

bool Handle::refresh_badge(std::function<std::optional<std::int64_t>()> total) {
  return shell_->queue().post([shell = shell_, total = std::move(total)] { shell->show_badge(total()); });
}

bool Handle::present_window(std::string_view label, const std::string& activation_token) {
  if (!has_window(label)) return false;
  return shell_->queue().post([shell = shell_, token = activation_token] { shell->present_main(token); });
}

std::optional<WindowInfo> Handle::window_info(std::string_view label) const {
  if (!has_window(label)) return std::nullopt;
  return shell_->read_on_ui<WindowInfo>([shell = shell_] { return shell->read_window(); });
}

std::optional<DisplayInfo> Handle::display_info() const {
  if (!shell_->main_exists()) return std::nullopt;
  return shell_->read_on_ui<DisplayInfo>([shell = shell_] { return shell->read_display(); });
}

void Handle::open_uri(const std::string& uri, StatusFn done) {
  auto shared = std::make_shared<StatusFn>(std::move(done));
  if (!shell_->queue().post([shell = shell_, uri, shared] { shell->launch_uri(uri, std::move(*shared)); })) {
    (*shared)(Error{"the program is shutting down"});
  }
}

void Handle::reveal_item(const std::string& path, StatusFn done) {
  auto shared = std::make_shared<StatusFn>(std::move(done));
  if (!shell_->queue().post([shell = shell_, path, shared] { shell->reveal(path, std::move(*shared)); })) {
    (*shared)(Error{"the program is shutting down"});
  }
}

Status Handle::toggle_devtools() {
  if (!shell_->devtools_enabled()) {
    return Error{"the developer tools are off in this run (start the program with VELMORA_DEBUG=1)"};
  }
  if (!shell_->queue().post([shell = shell_] { shell->toggle_inspector(); })) {
    return Error{"the program is shutting down"};
  }
  return ok_status();
}

bool Handle::exit(int code) {
  return shell_->queue().post([shell = shell_, code] { shell->quit(code, false); });
}

bool Handle::restart() {
  return shell_->queue().post([shell = shell_] { shell->quit(0, true); });
}

Status GtkShell::build(Handlers handlers) {
  handlers_ = std::move(handlers);
  handle_ = std::make_shared<Handle>(this);
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open a display"};
  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  // Without a session bus there is no one to be single-instance with; an automation run is a
  // separate instance by design.
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session == nullptr) {
    diag::line(std::string("no session bus (") + (error ? error->message : "unknown") +
               "); running without single-instance handling");
    g_clear_error(&error);
    flags = G_APPLICATION_NON_UNIQUE;
  } else {
    g_object_unref(session);
  }
  if (options_.automation) flags = G_APPLICATION_NON_UNIQUE;
  gapp_ = gtk_application_new(options_.application_id.c_str(), flags);
  if (gapp_ == nullptr) return Error{"invalid application identifier"};
  g_signal_connect(gapp_, "activate", G_CALLBACK(&GtkShell::on_activate), this);
  badge_.init(options_.application_id);
  return ok_status();
}

int GtkShell::run() {
  if (options_.quit_running) return quit_running_instance();
  char* argv[] = {const_cast<char*>("velmora-dedi"), nullptr};
  int status = g_application_run(G_APPLICATION(gapp_), 1, argv);
  queue_.close();
  if (restart_) {
    // The fresh copy must be able to take the single-instance name at once: give it up on the
    // application's own connection and wait for the bus to confirm.
    if (!options_.automation) {
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (bus != nullptr) {
        GVariant* released = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", options_.application_id.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (released != nullptr) g_variant_unref(released);
        g_object_unref(bus);
      }
    }
    std::vector<char*> args;
    for (auto& a : options_.arguments) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    // Descriptors are opened close-on-exec, so the web view's helper processes see us go.
    ::execv(options_.executable.c_str(), args.data());
    diag::line(std::string("could not restart: ") + std::strerror(errno));
    return 1;
  }
  return exit_code_ != 0 ? exit_code_ : status;
}

// `--quit`: the desktop entry's Quit action, the way to end the program while its window is
// hidden. The running instance's own "quit" action runs there; nothing starts here.
int GtkShell::quit_running_instance() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gapp_), nullptr, &error)) {
    diag::line(std::string("could not reach the running program: ") + (error ? error->message : "unknown"));
    g_clear_error(&error);
    return 1;
  }
  if (!g_application_get_is_remote(G_APPLICATION(gapp_))) {
    diag::line(options_.product_name + " is not running");
    return 0;
  }
  g_action_group_activate_action(G_ACTION_GROUP(gapp_), "quit", nullptr);
  // The call goes out without waiting for an answer; it must leave before the process does.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus != nullptr) {
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  return 0;
}

void GtkShell::quit(int code, bool restart) {
  exit_code_ = code;
  restart_ = restart && !options_.executable.empty();
  if (restart && options_.executable.empty())
    diag::line("cannot restart: the program's own path is not known");
  g_application_quit(G_APPLICATION(gapp_));
}

void GtkShell::on_activate(GtkApplication* /*gapp*/, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  App app = self->handle_;
  if (self->window_ != nullptr) {
    // Started again while running: the reopen request. A minimised window counts as not
    // visible, so starting the program again brings it back too.
    GdkWindow* gw = gtk_widget_get_window(self->window_);
    bool iconified = gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    bool visible = gtk_widget_get_visible(self->window_) && !iconified;
    diag::debug(std::string("reopen requested; main window visible: ") + (visible ? "yes" : "no"));
    if (self->handlers_.run_event) self->handlers_.run_event(app, RunEvent{RunEvent::Kind::Reopen, visible});
    return;
  }
  if (self->handlers_.run_event) self->handlers_.run_event(app, RunEvent{RunEvent::Kind::Ready, false});
  self->create_main_window();
  // Hidden windows keep the application alive; this keeps it alive even without one.
  g_application_hold(G_APPLICATION(self->gapp_));
  if (self->handlers_.setup) {
    Status s = self->handlers_.setup(app, *self);
    if (!s) g_application_quit(G_APPLICATION(self->gapp_));
  }
}

void GtkShell::create_main_window() {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + options_.data_dir_name;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + options_.data_dir_name;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, kScheme.c_str(), &GtkShell::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::velmora", G_CALLBACK(&GtkShell::on_message),
                   this);
  WebKitUserScript* bridge =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, diag::debug_enabled() ? TRUE : FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);

  window_ = gtk_application_window_new(gapp_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), options_.product_name.c_str());
  // The installed icon carries the identifier's name (packaging/).
  gtk_window_set_icon_name(GTK_WINDOW(window_), options_.application_id.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWidth;
  geometry.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);

  webkit_web_view_load_uri(view_, (std::string(kPageOrigin) + "/").c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  main_created_.store(true);
}

gboolean GtkShell::on_delete(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  App app = self->handle_;
  bool cancel = self->handlers_.window && self->handlers_.window(app, "main", WindowEvent::CloseRequested);
  return cancel ? TRUE : FALSE;
}

bool GtkShell::page_is_ours() const {
  const char* uri = webkit_web_view_get_uri(view_);
  std::string prefix = std::string(kPageOrigin) + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

gboolean GtkShell::on_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  // The reply may come from another thread and after this handler returns: keep the reply
  // object alive and answer it on the UI thread.
  webkit_script_message_reply_ref(reply);
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn answer = [self, reply, answered](CommandReply result) {
    if (answered->exchange(true)) return;
    std::string text = dump_json(result.ok() ? nlohmann::json{{"ok", true}, {"value", result.value()}}
                                             : nlohmann::json{{"ok", false}, {"error", result.error()}});
    auto deliver = [self, reply, text] {
      // Replies travel as text; one context of our own serves to make the values.
      if (self->reply_context_ == nullptr) self->reply_context_ = jsc_context_new();
      JSCValue* value_out = jsc_value_new_string(self->reply_context_, text.c_str());
      webkit_script_message_reply_return_value(reply, value_out);
      g_object_unref(value_out);
      webkit_script_message_reply_unref(reply);
    };
    if (!self->queue().post(deliver)) webkit_script_message_reply_unref(reply);
  };
  if (!jsc_value_is_array(value)) {
    answer(Error{"malformed command message"});
    return TRUE;
  }
  JSCValue* name_value = jsc_value_object_get_property_at_index(value, 0);
  JSCValue* args_value = jsc_value_object_get_property_at_index(value, 1);
  char* name_text = jsc_value_to_string(name_value);
  char* args_text = jsc_value_is_string(args_value) ? jsc_value_to_string(args_value) : g_strdup("{}");
  std::string name = name_text != nullptr ? name_text : "";
  std::string args = args_text != nullptr ? args_text : "{}";
  g_free(name_text);
  g_free(args_text);
  g_object_unref(name_value);
  g_object_unref(args_value);
  if (!self->page_is_ours()) {
    // Only the packed page may reach the native side.
    answer(Error{"Command " + name + " not allowed by ACL"});
  } else {
    self->handlers_.invoke(name, args, answer);
  }
  return TRUE;
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer /*self*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = assets::serve(path != nullptr ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  const auto size = static_cast<gsize>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer owner) { delete static_cast<std::string*>(owner); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served->headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean GtkShell::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer /*self*/) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The page opens nothing in new windows; outside links go through the link opener.
    webkit_policy_decision_ignore(decision);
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
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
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

void GtkShell::act_on_main(WindowAction action) {
  if (window_ == nullptr) return;
  diag::debug("window action " + std::to_string(static_cast<int>(action)));
  GtkWindow* w = GTK_WINDOW(window_);
  switch (action) {
    case WindowAction::Show:
      hidden_by_hide_ = false;
      gtk_widget_show(window_);
      break;
    case WindowAction::Hide:
      gtk_widget_hide(window_);
      break;
    case WindowAction::SetFocus:
      gtk_window_present(w);
      break;
    case WindowAction::Unminimize:
      gtk_window_deiconify(w);
      break;
    case WindowAction::Minimize:
      gtk_window_iconify(w);
      break;
    case WindowAction::ToggleMaximize:
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else {
        gtk_window_maximize(w);
      }
      break;
    case WindowAction::RequestUserAttention:
      gtk_window_set_urgency_hint(w, TRUE);
      break;
    case WindowAction::ClearUserAttention:
      gtk_window_set_urgency_hint(w, FALSE);
      break;
    case WindowAction::StartDragging: {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
      GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer == nullptr) break;
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case WindowAction::Close: {
      App app = handle_;
      bool cancel = handlers_.window && handlers_.window(app, "main", WindowEvent::CloseRequested);
      if (!cancel) gtk_widget_hide(window_);
      break;
    }
  }
}

void GtkShell::present_main(const std::string& activation_token) {
  if (window_ == nullptr) return;
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_deiconify(w);
  hidden_by_hide_ = false;
  gtk_widget_show(window_);
  // The token of the click that asked for the window lets it come to the front.
  if (!activation_token.empty()) gtk_window_set_startup_id(w, activation_token.c_str());
  gtk_window_present(w);
}

void GtkShell::show_badge(std::optional<std::int64_t> count) {
  badge_.update(count);
}

namespace {

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

bool theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string theme = name != nullptr ? name : "";
  g_free(name);
  for (auto& c : theme) c = static_cast<char>(g_ascii_tolower(c));
  return prefer_dark || theme.find("dark") != std::string::npos;
}

}  // namespace

WindowInfo GtkShell::read_window() const {
  WindowInfo info;
  if (window_ == nullptr) return info;
  GtkWindow* w = GTK_WINDOW(window_);
  GdkWindow* gw = gtk_widget_get_window(window_);
  const int scale = gtk_widget_get_scale_factor(window_);
  const char* title = gtk_window_get_title(w);
  info.title = title != nullptr ? title : "";
  info.theme = theme_is_dark() ? "dark" : "light";
  info.scale_factor = scale;
  GdkRectangle inner{};
  gtk_window_get_position(w, &inner.x, &inner.y);
  gtk_window_get_size(w, &inner.width, &inner.height);
  info.inner = scaled(inner, scale);
  info.outer = info.inner;
  GdkWindowState state = static_cast<GdkWindowState>(0);
  if (gw != nullptr) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    info.outer = scaled(frame, scale);
    state = gdk_window_get_state(gw);
  }
  info.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  info.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  info.maximized = gtk_window_is_maximized(w);
  info.focused = gtk_window_is_active(w);
  info.decorated = gtk_window_get_decorated(w);
  info.resizable = gtk_window_get_resizable(w);
  info.maximizable = info.resizable;
  info.minimizable = true;
  info.closable = gtk_window_get_deletable(w);
  info.visible = gtk_widget_get_visible(window_);
  info.enabled = gtk_widget_get_sensitive(window_);
  info.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  return info;
}

DisplayInfo GtkShell::read_display() const {
  DisplayInfo out;
  GdkDisplay* display = window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  if (display == nullptr) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkWindow* gw = window_ != nullptr ? gtk_widget_get_window(window_) : nullptr;
  GdkMonitor* current = gw != nullptr ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    MonitorInfo info;
    const int scale = gdk_monitor_get_scale_factor(m);
    GdkRectangle geometry{};
    GdkRectangle work{};
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    const char* model = gdk_monitor_get_model(m);
    info.name = model != nullptr ? model : "monitor " + std::to_string(i + 1);
    info.geometry = scaled(geometry, scale);
    info.work_area = scaled(work, scale);
    info.scale_factor = scale;
    // Without a primary monitor declared, the first one serves as such.
    info.primary = primary != nullptr ? m == primary : i == 0;
    if (m == current) out.window_monitor = out.monitors.size();
    out.monitors.push_back(std::move(info));
  }
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer != nullptr) {
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* at = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = at != nullptr ? gdk_monitor_get_scale_factor(at) : 1;
    out.cursor = std::pair{x * scale, y * scale};
  }
  return out;
}

void GtkShell::launch_uri(const std::string& uri, StatusFn done) {
  GdkDisplay* display = window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  GAppLaunchContext* context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
  auto* pending = new StatusFn(std::move(done));
  auto* text = new std::string(uri);
  struct Launch {
    StatusFn* done;
    std::string* uri;
  };
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), context, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        auto* launch = static_cast<Launch*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*launch->done)(ok_status());
        } else {
          std::string why = error != nullptr ? error->message : "no application could open it";
          g_clear_error(&error);
          (*launch->done)(Error{"could not open " + *launch->uri + ": " + why});
        }
        delete launch->done;
        delete launch->uri;
        delete launch;
      },
      new Launch{pending, text});
  if (context != nullptr) g_object_unref(context);
}

void GtkShell::reveal(const std::string& path, StatusFn done) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string why = error != nullptr ? error->message : "not a file path";
    g_clear_error(&error);
    done(Error{"could not reveal " + path + ": " + why});
    return;
  }
  std::string item(uri);
  g_free(uri);
  gchar* parent = g_path_get_dirname(path.c_str());
  gchar* folder_uri = g_filename_to_uri(parent, nullptr, nullptr);
  g_free(parent);
  std::string folder = folder_uri != nullptr ? folder_uri : "";
  g_free(folder_uri);
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gapp_));
  if (bus == nullptr) {
    launch_uri(folder, std::move(done));
    return;
  }
  // The desktop's file manager selects the item; without one, its folder opens instead.
  struct Reveal {
    GtkShell* shell;
    std::string folder;
    StatusFn done;
  };
  const gchar* items[] = {item.c_str(), nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
        GError* error = nullptr;
        GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (answer != nullptr) {
          g_variant_unref(answer);
          r->done(ok_status());
          return;
        }
        g_clear_error(&error);
        r->shell->launch_uri(r->folder, std::move(r->done));
      },
      new Reveal{this, folder, std::move(done)});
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

void GtkShell::add_action(const char* name, std::function<void()> activate,
                          const std::vector<std::string>& accels) {
  actions_.push_back(std::make_unique<std::function<void()>>(std::move(activate)));
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer fn) {
                     (*static_cast<std::function<void()>*>(fn))();
                   }),
                   actions_.back().get());
  g_action_map_add_action(G_ACTION_MAP(gapp_), G_ACTION(action));
  g_object_unref(action);
  std::vector<const char*> list;
  for (const auto& accel : accels) list.push_back(accel.c_str());
  list.push_back(nullptr);
  std::string detailed = std::string("app.") + name;
  gtk_application_set_accels_for_action(gapp_, detailed.c_str(), list.data());
}

Status GtkShell::set_menu(const Menu& menu) {
  const std::string app_name = options_.product_name;
  GMenu* bar = g_menu_new();
  int custom_index = 0;
  for (const auto& submenu : menu) {
    GMenu* section_menu = g_menu_new();
    GMenu* section = g_menu_new();
    auto flush_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0) {
        g_menu_append_section(section_menu, nullptr, G_MENU_MODEL(section));
      }
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const auto& item : submenu.items) {
      switch (item.kind) {
        case MenuItem::Kind::Separator:
          flush_section();
          break;
        case MenuItem::Kind::Custom: {
          std::string action = "custom-" + std::to_string(custom_index++);
          std::string id = item.id;
          add_action(action.c_str(),
                     [this, id] {
                       App app = handle_;
                       if (handlers_.menu) handlers_.menu(app, id);
                     },
                     {});
          g_simple_action_set_enabled(
              G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(gapp_), action.c_str())), item.enabled);
          g_menu_append(section, item.label.c_str(), ("app." + action).c_str());
          break;
        }
        case MenuItem::Kind::Standard: {
          struct Std {
            const char* action;
            std::string label;
            std::function<void()> run;
            std::vector<std::string> accels;
          };
          auto editing = [this](const char* command) {
            return [this, command] {
              if (view_ != nullptr) webkit_web_view_execute_editing_command(view_, command);
            };
          };
          auto main_action = [this](WindowAction a) { return [this, a] { act_on_main(a); }; };
          std::optional<Std> s;
          switch (item.standard) {
            case StandardItem::Services:
            case StandardItem::HideOthers:
              // No desktop-wide counterpart on Linux; these items are left out.
              break;
            // Show All undoes Hide only: a window hidden by closing it stays hidden.
            case StandardItem::Hide:
              s = Std{"hide",
                      "Hide " + app_name,
                      [this] {
                        hidden_by_hide_ = window_ != nullptr && gtk_widget_get_visible(window_);
                        act_on_main(WindowAction::Hide);
                      },
                      {"<Primary>h"}};
              break;
            case StandardItem::ShowAll:
              s = Std{"show-all",
                      "Show All",
                      [this] {
                        if (hidden_by_hide_) act_on_main(WindowAction::Show);
                      },
                      {}};
              break;
            case StandardItem::Quit:
              s = Std{"quit",
                      "Quit " + app_name,
                      [this] { g_application_quit(G_APPLICATION(gapp_)); },
                      {"<Primary>q"}};
              break;
            // The web view handles the editing keys itself; binding them here would hide them
            // from the page's own shortcuts.
            case StandardItem::Undo:
              s = Std{"undo", "Undo", editing(WEBKIT_EDITING_COMMAND_UNDO), {}};
              break;
            case StandardItem::Redo:
              s = Std{"redo", "Redo", editing(WEBKIT_EDITING_COMMAND_REDO), {}};
              break;
            case StandardItem::Cut:
              s = Std{"cut", "Cut", editing(WEBKIT_EDITING_COMMAND_CUT), {}};
              break;
            case StandardItem::Copy:
              s = Std{"copy", "Copy", editing(WEBKIT_EDITING_COMMAND_COPY), {}};
              break;
            case StandardItem::Paste:
              s = Std{"paste", "Paste", editing(WEBKIT_EDITING_COMMAND_PASTE), {}};
              break;
            case StandardItem::SelectAll:
              s = Std{"select-all", "Select All", editing(WEBKIT_EDITING_COMMAND_SELECT_ALL), {}};
              break;
            case StandardItem::ToggleFullScreen:
              s = Std{"toggle-fullscreen",
                      "Toggle Full Screen",
                      [this] {
                        if (window_ == nullptr) return;
                        GdkWindow* gw = gtk_widget_get_window(window_);
                        bool full =
                            gw != nullptr && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                        if (full) {
                          gtk_window_unfullscreen(GTK_WINDOW(window_));
                        } else {
                          gtk_window_fullscreen(GTK_WINDOW(window_));
                        }
                      },
                      {"F11"}};
              break;
            case StandardItem::Minimize:
              s = Std{"minimize", "Minimize", main_action(WindowAction::Minimize), {"<Primary>m"}};
              break;
            case StandardItem::Zoom:
              s = Std{"zoom", "Zoom", main_action(WindowAction::ToggleMaximize), {}};
              break;
            case StandardItem::CloseWindow:
              s = Std{"close-window", "Close Window", main_action(WindowAction::Close), {"<Primary>w"}};
              break;
          }
          if (!s) break;
          add_action(s->action, std::move(s->run), s->accels);
          g_menu_append(section, s->label.c_str(), (std::string("app.") + s->action).c_str());
          break;
        }
      }
    }
    flush_section();
    g_object_unref(section);
    g_menu_append_submenu(bar, submenu.title.c_str(), G_MENU_MODEL(section_menu));
    g_object_unref(section_menu);
  }
  gtk_application_set_menubar(gapp_, G_MENU_MODEL(bar));
  g_object_unref(bar);
  return ok_status();
}

}  // namespace

std::unique_ptr<Backend> make_backend(const Options& options) {
  return std::make_unique<GtkShell>(options);
}

}  // namespace platform::gtk
