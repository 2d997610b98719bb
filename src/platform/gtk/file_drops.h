// Files dropped onto the web view from the file manager reach the page as a DOM drop whose
// DataTransfer holds them as File objects, as in a browser. WebKitGTK no longer turns a dropped
// list of file addresses into files for the page (only into an address it then hides from
// scripts), so the shell reads the files the user dropped and hands them over itself.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace platform::gtk {

// Takes over drops of local files on `view` while `page_is_ours` says the packed page is shown;
// other drops (text, links, a page not ours) stay WebKit's. UI thread.
void attach_file_drops(WebKitWebView* view, std::function<bool()> page_is_ours);

}  // namespace platform::gtk
