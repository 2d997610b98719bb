// The one window: its frame, what the shell does to it, what it reports of itself and of the
// desktop, and the notice shown in place of a page that keeps crashing.
#include "assets/policy.h"
#include "platform/gtk/bench_marks.h"
#include "platform/gtk/native_texts.h"
#include "platform/gtk/shell.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 640;

}  // namespace

void GtkShell::create_main_window() {
  // Made and loading already unless this process could not register with the session bus.
  if (view_ == nullptr) create_web_view();

  window_ = gtk_application_window_new(gapp_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), options_.product_name.c_str());
  // The installed icon carries the identifier's name (packaging/).
  gtk_window_set_icon_name(GTK_WINDOW(window_), options_.application_id.c_str());
  // The page draws its own title bar and window buttons. An empty title bar of GTK's own keeps
  // the client-side frame around the page: its resize edges and its shadow.
  GtkWidget* titlebar = gtk_event_box_new();
  gtk_widget_set_size_request(titlebar, -1, 0);
  gtk_window_set_titlebar(GTK_WINDOW(window_), titlebar);
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
  // The minimum is the page's, inside the frame: GTK derives the window's size hints from it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShell::on_delete), this);
  hidden_memory_ = std::make_unique<HiddenMemory>(window_, context_);

  if (webkit_web_view_get_uri(view_) == nullptr) {
    load_page(std::string(assets::kPageOrigin) + "/");
    bench_marks::shell_mark("navigation-requested");
  }
  g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     bench_marks::shell_mark("window-mapped");
                     return FALSE;
                   }),
                   nullptr);
  if (options_.start_hidden) {
    // Everything inside is shown, so that showing the window later maps it whole; the window
    // itself stays unmapped until the user asks for it.
    gtk_widget_show_all(titlebar);
    gtk_widget_show_all(GTK_WIDGET(view_));
    diag::debug("started hidden");
  } else {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
  }
  main_created_.store(true);
}

gboolean GtkShell::on_delete(GtkWidget* /*window*/, GdkEvent* /*event*/, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  App app = self->handle_;
  bool cancel = self->handlers_.window && self->handlers_.window(app, "main", WindowEvent::CloseRequested);
  return cancel ? TRUE : FALSE;
}

void GtkShell::show_crash_notice() {
  if (crash_notice_ != nullptr) return;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(box, TRUE);
  gtk_widget_set_vexpand(box, TRUE);
  // It keeps the page's place and minimum size.
  GtkWidget* notice = gtk_event_box_new();
  gtk_widget_set_size_request(notice, kMinWidth, kMinHeight);
  gtk_container_add(GTK_CONTAINER(notice), box);
  GtkWidget* label = gtk_label_new(native_text(NativeText::PageCrashed).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 64);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  GtkWidget* reload = gtk_button_new_with_label(native_text(NativeText::Reload).c_str());
  GtkWidget* quit = gtk_button_new_with_label(native_text(NativeText::Quit).c_str());
  gtk_widget_set_name(reload, "velmora-crash-reload");
  gtk_widget_set_name(quit, "velmora-crash-quit");
  gtk_style_context_add_class(gtk_widget_get_style_context(reload), GTK_STYLE_CLASS_SUGGESTED_ACTION);
  g_signal_connect(reload, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self_ptr) {
                     auto* self = static_cast<GtkShell*>(self_ptr);
                     self->hide_crash_notice();
                     self->page_crashes_.clear();
                     self->reload_page();
                   }),
                   this);
  g_signal_connect(quit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self_ptr) {
                     static_cast<GtkShell*>(self_ptr)->quit(0, false);
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(buttons), reload, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), quit, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  // The view stays alive (the shell holds a reference) and comes back on Reload.
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), notice);
  gtk_widget_show_all(notice);
  // Enter reloads, as the suggested action.
  gtk_widget_grab_focus(reload);
  crash_notice_ = notice;
}

void GtkShell::hide_crash_notice() {
  if (crash_notice_ == nullptr) return;
  gtk_container_remove(GTK_CONTAINER(window_), crash_notice_);
  crash_notice_ = nullptr;
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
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
  if (options_.status_item) options_.status_item->set_unread(count);
}

namespace {

Rect scaled(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

bool ends_dark(std::string_view theme) {
  return theme.ends_with(":dark") || theme.ends_with("-dark") || theme.ends_with("-Dark");
}

// As the web view decides its colour scheme, so the window reports what the page shows: GTK's
// dark preference, a GTK_THEME of a dark variant, or a dark theme's name.
bool theme_is_dark() {
  const char* forced = g_getenv("GTK_THEME");
  if (forced != nullptr && ends_dark(forced)) return true;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  g_autofree gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  std::string theme = name != nullptr ? name : "";
  return prefer_dark || ends_dark(theme);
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

}  // namespace platform::gtk
