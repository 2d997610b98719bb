// Windows that the page or a mail frame asks for. The shell has one window and never makes a web
// view for anyone: mail is shown in frames sandboxed with allow-popups, and a window of ours would
// load the mail's address (or our own page, with its bridge) outside the sandbox. An address the
// rule for links from mail allows (facilities::mail_link_for_desktop) goes to the desktop's
// handler instead.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/context_menu.h"

namespace platform::gtk {

// Connects `view`'s "create" signal: no new view, ever; window.open's address is handled as below.
void refuse_new_views(WebKitWebView* view, LaunchUri launch);

// A new-window navigation (a link with a target, a middle click, a form): ignored, and its address
// handed to `launch` when a user's click asked for it and the rule for links from mail allows it.
void decide_new_window(WebKitPolicyDecision* decision, const LaunchUri& launch);

}  // namespace platform::gtk
