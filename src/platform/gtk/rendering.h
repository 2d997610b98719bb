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
// (no render node, or an override), else after a GL probe in a short-lived child process (so the
// driver is never loaded here), applied on the UI thread if the view still exists. UI thread only.
void apply_rendering_policy(WebKitWebView* view);

// First thing in main, while this is the process's only thread (it changes the environment).
// Without a GPU this process draws nothing with GL, yet GTK (choosing GL visuals when it opens the
// display) and WebKit (its display for the web process's buffers) would each open Mesa's software
// rasteriser, and with it LLVM: about 25 MB of this process's memory for nothing. So then GTK is
// told to leave GL alone and EGL in this process finds no driver; the web process, which renders,
// starts with the environment as it was (GTK's switch aside, which it does not read).
void keep_gl_out_of_this_process();

// `--gl-renderer`, the probe's child: prints the GL renderer's name (nothing when there is no
// context to be had) and returns the exit status.
int print_gl_renderer();

}  // namespace platform::gtk
