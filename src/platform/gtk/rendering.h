// How the web view renders and how much memory it keeps: hardware acceleration only on a real GPU
// (rule in rendering_rule.h), a cache model for one long-lived application page, and memory
// pressure limits for the web and network processes.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// The web context for the page's storage, with the memory limits of its web processes set (they
// can only be given at construction). Sets the network process's limits too. UI thread only.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// Chooses the acceleration policy for `view`: at once when the answer is known without a GPU
// (no render node, or an override), else after a GL probe on a worker thread, applied on the UI
// thread if the view still exists. UI thread only.
void apply_rendering_policy(WebKitWebView* view);

}  // namespace platform::gtk
