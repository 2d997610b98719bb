// The desktop's light or dark preference, followed for the web view's colour-scheme query.
#pragma once

#include <memory>

namespace platform::gtk {

class Appearance {
 public:
  // Starts following the desktop's preference; UI thread, after GTK is initialised.
  static std::unique_ptr<Appearance> follow_desktop();
  virtual ~Appearance() = default;
};

}  // namespace platform::gtk
