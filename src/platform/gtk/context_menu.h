// The web view's context menu, made an application's rather than a browser's (the rule is in
// context_menu_rule.h).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/app_handle.h"

namespace platform::gtk {

// Opens an address with the desktop's handler; `done` tells how it went.
using LaunchUri = std::function<void(const std::string& uri, StatusFn done)>;

// Connects the filter to `view`'s context-menu signal. `allow_inspect`: keep the inspector's item.
// `launch` opens a link the user chose to open, after the link opener's checks.
void attach_context_menu(WebKitWebView* view, bool allow_inspect, LaunchUri launch);

}  // namespace platform::gtk
