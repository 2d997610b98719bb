// The web view's context menu, made an application's rather than a browser's.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Connects the filter to `view`'s context-menu signal. `allow_inspect`: keep the inspector's item.
void attach_context_menu(WebKitWebView* view, bool allow_inspect);

}  // namespace platform::gtk
