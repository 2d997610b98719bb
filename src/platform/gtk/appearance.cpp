#include "platform/gtk/appearance.h"

namespace platform::gtk {

std::unique_ptr<Appearance> Appearance::follow_desktop() {
  return std::make_unique<Appearance>();
}

}  // namespace platform::gtk
