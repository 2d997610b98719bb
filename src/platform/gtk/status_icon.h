// The status item's icon drawn from the program's packed icon, for panels that cannot find the
// installed themed one (a program run from its build folder has none installed).
#pragma once

#include <vector>

#include "platform/gtk/dbus_status_item.h"

namespace platform::gtk {

// The packed "/img/app-icon.png" at a few panel sizes; empty when it cannot be read.
std::vector<IconPixmap> status_icon_pixmaps();

}  // namespace platform::gtk
