// The shell's facilities as the page calls them, declared once: every operation's command name
// and whether the page may call it.
//
// A facility command is "plugin:{facility}|{operation}" and travels over the same channel as the
// program's own commands (window.__velmora.invoke(name, args)). The page's permissions are this
// table: an operation listed as granted runs (scoped where its facility has a scope); any other
// "plugin:" name, listed or not, is refused with "Command {name} not allowed by ACL". Granted
// operations that this system cannot carry out answer with a clear error instead of pretending.
#pragma once

#include <array>
#include <string_view>

namespace facilities {

inline constexpr std::string_view kPrefix = "plugin:";

struct Operation {
  std::string_view name;
  bool granted;
};

// clang-format off
inline constexpr std::array kOperations = std::to_array<Operation>({
    // application information
    {"plugin:app|version", true},
    {"plugin:app|name", true},
    {"plugin:app|identifier", true},
    {"plugin:app|bundle_type", true},
    {"plugin:app|shell_version", true},
    {"plugin:app|supports_multiple_windows", true},
    {"plugin:app|register_listener", true},
    {"plugin:app|remove_listener", true},
    {"plugin:app|app_hide", false},
    {"plugin:app|app_show", false},
    {"plugin:app|set_dock_visibility", false},
    {"plugin:app|set_app_theme", false},
    // events
    {"plugin:event|listen", true},
    {"plugin:event|unlisten", true},
    {"plugin:event|emit", true},
    {"plugin:event|emit_to", true},
    // windows: reads
    {"plugin:window|get_all_windows", true},
    {"plugin:window|scale_factor", true},
    {"plugin:window|inner_position", true},
    {"plugin:window|outer_position", true},
    {"plugin:window|inner_size", true},
    {"plugin:window|outer_size", true},
    {"plugin:window|title", true},
    {"plugin:window|theme", true},
    {"plugin:window|is_fullscreen", true},
    {"plugin:window|is_minimized", true},
    {"plugin:window|is_maximized", true},
    {"plugin:window|is_focused", true},
    {"plugin:window|is_decorated", true},
    {"plugin:window|is_resizable", true},
    {"plugin:window|is_maximizable", true},
    {"plugin:window|is_minimizable", true},
    {"plugin:window|is_closable", true},
    {"plugin:window|is_visible", true},
    {"plugin:window|is_enabled", true},
    {"plugin:window|is_always_on_top", true},
    {"plugin:window|current_monitor", true},
    {"plugin:window|primary_monitor", true},
    {"plugin:window|available_monitors", true},
    {"plugin:window|monitor_from_point", true},
    {"plugin:window|cursor_position", true},
    {"plugin:window|activity_name", true},
    {"plugin:window|scene_identifier", true},
    // windows: actions
    {"plugin:window|show", true},
    {"plugin:window|unminimize", true},
    {"plugin:window|minimize", true},
    {"plugin:window|toggle_maximize", true},
    {"plugin:window|internal_toggle_maximize", true},
    {"plugin:window|close", true},
    {"plugin:window|set_focus", true},
    {"plugin:window|start_dragging", true},
    {"plugin:window|request_user_attention", true},
    {"plugin:window|set_badge_count", true},
    {"plugin:window|set_overlay_icon", true},
    // windows: what the page may not do
    {"plugin:window|hide", false},
    {"plugin:window|maximize", false},
    {"plugin:window|unmaximize", false},
    {"plugin:window|destroy", false},
    {"plugin:window|set_title", false},
    {"plugin:window|set_size", false},
    {"plugin:window|set_min_size", false},
    {"plugin:window|set_max_size", false},
    {"plugin:window|set_position", false},
    {"plugin:window|set_fullscreen", false},
    {"plugin:window|set_decorations", false},
    {"plugin:window|set_always_on_top", false},
    {"plugin:window|set_resizable", false},
    {"plugin:window|set_icon", false},
    {"plugin:window|set_skip_taskbar", false},
    {"plugin:window|create", false},
    // web views
    {"plugin:webview|get_all_webviews", true},
    {"plugin:webview|webview_position", true},
    {"plugin:webview|webview_size", true},
    {"plugin:webview|internal_toggle_devtools", true},
    {"plugin:webview|set_spell_checking_languages", true},
    {"plugin:webview|create_webview", false},
    {"plugin:webview|set_webview_zoom", false},
    // paths
    {"plugin:path|resolve_directory", true},
    {"plugin:path|resolve", true},
    {"plugin:path|normalize", true},
    {"plugin:path|join", true},
    {"plugin:path|dirname", true},
    {"plugin:path|extname", true},
    {"plugin:path|basename", true},
    {"plugin:path|is_absolute", true},
    // images and resources
    {"plugin:image|new", true},
    {"plugin:image|from_bytes", true},
    {"plugin:image|from_path", true},
    {"plugin:image|rgba", true},
    {"plugin:image|size", true},
    {"plugin:resources|close", true},
    // the shell's default menu and tray operations
    {"plugin:menu|new", true},
    {"plugin:menu|append", true},
    {"plugin:menu|prepend", true},
    {"plugin:menu|insert", true},
    {"plugin:menu|remove", true},
    {"plugin:menu|remove_at", true},
    {"plugin:menu|items", true},
    {"plugin:menu|get", true},
    {"plugin:menu|popup", true},
    {"plugin:menu|create_default", true},
    {"plugin:menu|text", true},
    {"plugin:menu|set_text", true},
    {"plugin:menu|is_enabled", true},
    {"plugin:menu|set_enabled", true},
    {"plugin:menu|set_accelerator", true},
    {"plugin:menu|is_checked", true},
    {"plugin:menu|set_checked", true},
    {"plugin:menu|set_icon", true},
    {"plugin:tray|new", true},
    {"plugin:tray|get_by_id", true},
    {"plugin:tray|remove_by_id", true},
    {"plugin:tray|set_icon", true},
    {"plugin:tray|set_menu", true},
    {"plugin:tray|set_tooltip", true},
    {"plugin:tray|set_title", true},
    {"plugin:tray|set_visible", true},
    {"plugin:tray|set_icon_as_template", true},
    {"plugin:tray|set_show_menu_on_left_click", true},
    // HTTP client (scope: the tenant origins)
    {"plugin:http|fetch", true},
    {"plugin:http|fetch_send", true},
    {"plugin:http|fetch_read_body", true},
    {"plugin:http|fetch_cancel", true},
    {"plugin:http|fetch_cancel_body", true},
    {"plugin:http|fetch_progress", true},
    // notifications
    {"plugin:notification|notify", true},
    {"plugin:notification|show", true},
    {"plugin:notification|batch", true},
    {"plugin:notification|cancel", true},
    {"plugin:notification|is_permission_granted", true},
    {"plugin:notification|request_permission", true},
    {"plugin:notification|permission_state", true},
    {"plugin:notification|check_permissions", true},
    {"plugin:notification|register_listener", true},
    {"plugin:notification|register_action_types", true},
    {"plugin:notification|get_pending", true},
    {"plugin:notification|get_active", true},
    {"plugin:notification|remove_active", true},
    {"plugin:notification|create_channel", true},
    {"plugin:notification|delete_channel", true},
    {"plugin:notification|list_channels", true},
    {"plugin:notification|remove_listener", false},
    // link opener (scope: mailto, tel, http, https and the two notification-settings addresses)
    {"plugin:opener|open_url", true},
    // the two-factor set-up's otpauth: link, under a rule of its own (authenticator_link.h)
    {"plugin:opener|open_authenticator_link", true},
    {"plugin:opener|reveal_item_in_dir", true},
    {"plugin:opener|open_path", false},
    // the outbox's folder in the program's data folder (messages waiting to be sent)
    {"plugin:outbox|list", true},
    {"plugin:outbox|save", true},
    {"plugin:outbox|write", true},
    {"plugin:outbox|read", true},
    {"plugin:outbox|remove", true},
    // process control
    {"plugin:process|exit", true},
    {"plugin:process|restart", true},
    // living in the background: the texts the shell shows for it, and starting at login
    {"plugin:background|set_texts", true},
    {"plugin:autostart|is_enabled", true},
    {"plugin:autostart|enable", true},
    {"plugin:autostart|disable", true},
    // updater
    {"plugin:updater|check", true},
    {"plugin:updater|download", true},
    {"plugin:updater|install", true},
    {"plugin:updater|download_and_install", true},
});
// clang-format on

// Whether the name is a facility command at all (as opposed to one of the program's commands).
constexpr bool is_facility_command(std::string_view name) {
  return name.starts_with(kPrefix);
}

// Whether the page may call it.
constexpr bool is_granted(std::string_view name) {
  for (const auto& op : kOperations) {
    if (op.name == name) return op.granted;
  }
  return false;
}

}  // namespace facilities
