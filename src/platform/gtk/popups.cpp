#include "platform/gtk/popups.h"

#include <string>

#include "facilities/scope.h"
#include "util/diag.h"

namespace platform::gtk {

namespace {

// A window asked for by a click: its address, if the opener allows it, opens on the desktop.
// Scripts alone (an anchor's click() at load) open nothing, as a browser's pop-up blocker would.
void open_on_desktop(WebKitNavigationAction* action, const LaunchUri& launch, const char* asked_by) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  std::string address = uri != nullptr ? uri : "";
  if (!webkit_navigation_action_is_user_gesture(action)) {
    diag::debug(std::string("refused a new window no click asked for (") + asked_by + "): " + address);
    return;
  }
  // Nothing here tells a link in mail from one of the app's (whose are web addresses), so the
  // rule for links from mail decides.
  auto allowed = facilities::mail_link_for_desktop(address);
  if (!allowed) {
    diag::debug(std::string("refused a new window (") + asked_by + ") for " + address + ": " +
                allowed.error());
    return;
  }
  diag::debug(std::string("a new window (") + asked_by + ") opens on the desktop: " + *allowed);
  launch(*allowed, [](const Status& s) {
    if (!s) diag::line(s.error());
  });
}

}  // namespace

void refuse_new_views(WebKitWebView* view, LaunchUri launch) {
  g_signal_connect_data(
      view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
        open_on_desktop(action, *static_cast<LaunchUri*>(data), "window.open");
        // No view: WebKit opens nothing, and window.open() answers null.
        return nullptr;
      }),
      new LaunchUri(std::move(launch)),
      +[](gpointer data, GClosure*) { delete static_cast<LaunchUri*>(data); }, GConnectFlags{});
}

void decide_new_window(WebKitPolicyDecision* decision, const LaunchUri& launch) {
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  open_on_desktop(webkit_navigation_policy_decision_get_navigation_action(nav), launch, "a link");
  webkit_policy_decision_ignore(decision);
}

}  // namespace platform::gtk
