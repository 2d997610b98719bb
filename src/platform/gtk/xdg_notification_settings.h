// The desktop's own notification settings, opened for the page. Desktops here have no address
// for them that a link opener could hand over, so the settings application itself is started:
// only one named below, found on PATH, started directly (no shell reads anything the page sent).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"
#include "util/result.h"

namespace platform::gtk {

struct SettingsApp {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
  std::string_view program;
  std::string_view panel;
};

inline constexpr std::array<SettingsApp, 2> kSettingsApps{{
    {"GNOME", "gnome-control-center", "notifications"},
    {"KDE", "systemsettings", "kcm_notifications"},
}};

// The absolute path of the executable regular file `program` in the colon-separated list `path`;
// relative and empty entries are skipped, so the working folder never supplies a program.
std::optional<std::string> find_program(std::string_view program, std::string_view path);

// The command line that opens the notification settings: the application of the running desktop
// first (`current_desktop` as XDG_CURRENT_DESKTOP gives it, a colon-separated list), then the others
// in the order above. An error when none is installed.
Result<std::vector<std::string>> notification_settings_command(std::string_view path,
                                                               std::string_view current_desktop);

// Starts it, with PATH and XDG_CURRENT_DESKTOP of this process. Does not wait for it.
class XdgNotificationSettings : public NotificationSettings {
 public:
  Status open() override;
};

}  // namespace platform::gtk
