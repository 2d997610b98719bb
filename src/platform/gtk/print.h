// The page's window.print(): WebKit's own print dialog, modal over the window.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Connects `view`'s "print" signal; WebKit's default handler then runs the dialog. UI thread.
void attach_print(WebKitWebView* view);

}  // namespace platform::gtk
