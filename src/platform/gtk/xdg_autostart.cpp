/*
 * Reads, writes and removes the desktop entry that starts the program at login. Both methods work
 * on the file that path() names and keep no state of their own between calls. Switching on builds
 * a fresh key file in memory, with its Exec value produced by autostart_exec, and writes it out in
 * one go; switching off deletes the file. The query loads the file again and combines three keys
 * into one answer. GLib errors and key files are owned here by hand, so each path out of a
 * function has to free what it took.
 */
#include "platform/gtk/xdg_autostart.h"

#include <glib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace platform::gtk {

namespace {

constexpr const char* kGroup = "Desktop Entry";

// Takes ownership of the error: the text is copied out before the free, because message belongs to
// the error. A null error gives a generic text.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The loop variable is unsigned char because std::isalnum is undefined for negative values, which
// bytes above 127 would be where char is signed. Empty text is not plain, so it ends up as a
// quoted empty argument rather than vanishing from the command line.
bool plain_argument(const std::string& text) {
  for (unsigned char c : text) {
    if (!(std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+')) return false;
  }
  return !text.empty();
}

// A key whose value says no.
bool says_false(GKeyFile* file, const char* key) {
  // GLib reports a missing key and an unparsable value through the error, and both return false
  // here. An entry without the key therefore does not count as switched off.
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value == FALSE;
}

bool says_true(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

}  // namespace

std::filesystem::path autostart_directory() {
  // GLib reads XDG_CONFIG_HOME, falling back to ~/.config.
  return std::filesystem::path(g_get_user_config_dir()) / "autostart";
}

std::string autostart_exec(const std::string& executable) {
  std::string program;
  if (plain_argument(executable)) {
    program = executable;
  } else {
    // Inside double quotes, these four are escaped with a backslash.
    program = "\"";
    for (char c : executable) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') program += '\\';
      program += c;
    }
    program += "\"";
  }
  // A "%" would start a field code.
  std::string out;
  // Percent signs are doubled after quoting, over the whole program text. For example, /opt/my
  // app/50% is first quoted because of the space and the percent sign, then becomes "/opt/my
  // app/50%%" with --hidden after it.
  for (char c : program) {
    out += c;
    if (c == '%') out += '%';
  }
  return out + " --hidden";
}

Result<bool> XdgAutostart::enabled() const {
  const std::filesystem::path file = path();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return Error{"could not read the login entry " + file.string() + ": " + ec.message()};
    return false;
  }
  GKeyFile* keys = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, &error)) {
    g_key_file_free(keys);
    // An entry the desktop cannot read starts nothing.
    g_error_free(error);
    return false;
  }
  // An entry without Exec has nothing to start, so it counts as off. The other two keys only
  // matter when present: Hidden must not say yes, and the GNOME key must not say no.
  bool on = g_key_file_has_key(keys, kGroup, "Exec", nullptr) && !says_true(keys, "Hidden") &&
            !says_false(keys, "X-GNOME-Autostart-enabled");
  g_key_file_free(keys);
  return on;
}

Status XdgAutostart::set_enabled(bool on) {
  const std::filesystem::path file = path();
  std::error_code ec;
  if (!on) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(file, ec);
    if (ec) return Error{"could not remove the login entry " + file.string() + ": " + ec.message()};
    return ok_status();
  }
  if (options_.executable.empty()) return Error{"the program's own path is not known"};
  std::filesystem::create_directories(options_.directory, ec);
  if (ec) return Error{"could not make the folder " + options_.directory.string() + ": " + ec.message()};

  // Starts from an empty key file instead of loading the old one, so a Hidden=true in the old
  // entry is gone after the rewrite.
  GKeyFile* keys = g_key_file_new();
  g_key_file_set_string(keys, kGroup, "Type", "Application");
  g_key_file_set_string(keys, kGroup, "Name", options_.name.c_str());
  if (!options_.comment.empty()) g_key_file_set_string(keys, kGroup, "Comment", options_.comment.c_str());
  g_key_file_set_string(keys, kGroup, "Exec", autostart_exec(options_.executable).c_str());
  if (!options_.icon.empty()) g_key_file_set_string(keys, kGroup, "Icon", options_.icon.c_str());
  g_key_file_set_boolean(keys, kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(keys, kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  gchar* text = g_key_file_to_data(keys, &length, nullptr);
  g_key_file_free(keys);

  // Written beside and renamed into place: the desktop never reads half an entry.
  GError* error = nullptr;
  gboolean written = g_file_set_contents(file.c_str(), text, static_cast<gssize>(length), &error);
  g_free(text);
  if (!written) return Error{"could not write the login entry " + file.string() + ": " + take_message(error)};
  return ok_status();
}

}  // namespace platform::gtk
