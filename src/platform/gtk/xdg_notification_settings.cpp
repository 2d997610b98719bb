/*
 * Finds the desktop's notification settings program and starts it without waiting. open() reads
 * the two environment variables and passes them to notification_settings_command, which orders the
 * known applications by the running desktop and asks find_program for each in turn. The first one
 * installed becomes a two-part command, the program's path and its panel, which open() hands to
 * GLib. Except for open(), the functions take their environment as arguments and keep no state.
 */
#include "platform/gtk/xdg_notification_settings.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace platform::gtk {

namespace {

// Keeps empty parts: "a::b" gives "a", "" and "b", and empty text gives one empty part. The parts
// are views into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    auto colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

// Ignores case for ASCII letters only, whatever the locale. Passing both ends makes names of
// different length unequal instead of reading past the shorter one.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

}  // namespace

std::optional<std::string> find_program(std::string_view program, std::string_view path) {
  for (auto dir : split(path)) {
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += program;
    struct stat info {};
    // The regular file test is needed because a directory can pass the X_OK check too. stat
    // follows symbolic links, so a link to a program is accepted.
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<std::vector<std::string>> notification_settings_command(std::string_view path,
                                                               std::string_view current_desktop) {
  // The running desktop's applications go in first, each program once. With "ubuntu:KDE", the
  // first part matches nothing, the second adds systemsettings, and the next loop appends
  // gnome-control-center as the fallback.
  std::vector<SettingsApp> order;
  for (auto desktop : split(current_desktop)) {
    for (const auto& app : kSettingsApps) {
      if (same_name(desktop, app.desktop) &&
          std::find_if(order.begin(), order.end(),
                       [&](const SettingsApp& a) { return a.program == app.program; }) == order.end()) {
        order.push_back(app);
      }
    }
  }
  for (const auto& app : kSettingsApps) {
    if (std::find_if(order.begin(), order.end(),
                     [&](const SettingsApp& a) { return a.program == app.program; }) == order.end()) {
      order.push_back(app);
    }
  }
  std::string looked_for;
  for (const auto& app : order) {
    if (auto found = find_program(app.program, path))
      return std::vector<std::string>{*found, std::string(app.panel)};
    looked_for += looked_for.empty() ? "" : ", ";
    looked_for += app.program;
  }
  return Error{"no notification settings application was found (looked for " + looked_for + ")"};
}

Status XdgNotificationSettings::open() {
  const char* path = std::getenv("PATH");
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  auto command =
      notification_settings_command(path != nullptr ? path : "", desktop != nullptr ? desktop : "");
  if (!command) return Error{command.error()};
  std::vector<char*> argv;
  // The pointers refer to the strings inside command, so command must stay alive and unchanged
  // until the spawn call returns. The closing null marks the end of the list.
  for (auto& arg : *command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Started directly, not through a shell; GLib reaps it and closes our descriptors in it.
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                     &error)) {
    std::string why = error != nullptr ? error->message : "it could not be started";
    return Error{"could not start " + command->front() + ": " + why};
  }
  return ok_status();
}

}  // namespace platform::gtk
