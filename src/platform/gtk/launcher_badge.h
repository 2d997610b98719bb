// The launcher badge of desktop docks and panels: the com.canonical.Unity.LauncherEntry
// "Update" signal for the program's desktop entry, on the session bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::gtk {

class LauncherBadge {
 public:
  void init(const std::string& application_id);
  // A count above 0 is shown; nullopt (or 0) hides the badge. Failures are ignored.
  void update(std::optional<std::int64_t> count);

 private:
  std::string app_uri_;
  std::string object_path_;
};

}  // namespace platform::gtk
