// Starting at login on Linux: an entry in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart without it) that starts the program with
// `--hidden`. Its state is read from the file every time: the user may have removed it, or
// switched it off in the desktop's own settings (Hidden=true, X-GNOME-Autostart-enabled=false).
#pragma once

#include <filesystem>
#include <string>

#include "platform/background.h"

namespace platform::gtk {

struct XdgAutostartOptions {
  std::filesystem::path directory;  // the autostart folder
  std::string file_name;            // "{application id}.desktop"
  std::string name;                 // the product name
  std::string comment;
  std::string icon;        // the themed icon's name
  std::string executable;  // the program's absolute path
};

// The user's autostart folder, from the environment.
std::filesystem::path autostart_directory();

// The Exec value that runs `executable` with `--hidden`, quoted as desktop entries require.
std::string autostart_exec(const std::string& executable);

class XdgAutostart : public Autostart {
 public:
  explicit XdgAutostart(XdgAutostartOptions options) : options_(std::move(options)) {}

  Result<bool> enabled() const override;
  Status set_enabled(bool on) override;

  std::filesystem::path path() const { return options_.directory / options_.file_name; }

 private:
  XdgAutostartOptions options_;
};

}  // namespace platform::gtk
