// Files the page downloads (attachments): saved in the user's download folder under the name
// suggested for them, made safe and never replacing a file that is there.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Connects the context's downloads to the download folder. UI thread.
void attach_downloads(WebKitWebContext* context);

// Whether a navigation is better saved than refused: a click on a link to the mail service's own
// origins (where attachments are), which would otherwise take the view off the page. A link's
// download attribute is ignored by WebKit across origins, so an attachment's link arrives here
// as a plain navigation.
bool download_instead(WebKitNavigationAction* action);

}  // namespace platform::gtk
