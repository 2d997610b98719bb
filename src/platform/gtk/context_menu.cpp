#include "platform/gtk/context_menu.h"

namespace platform::gtk {

void attach_context_menu(WebKitWebView* /*view*/, bool /*allow_inspect*/) {}

}  // namespace platform::gtk
