#include "platform/gtk/print.h"

#include "util/diag.h"

namespace platform::gtk {

void attach_print(WebKitWebView* view) {
  // Only a debug line: the default handler shows GTK's print dialog, which runs its own loop, so
  // the window stays drawn and the shell's queue keeps running while the page waits for it.
  g_signal_connect(view, "print",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean {
                     diag::debug("the page asked to print; showing the print dialog");
                     return FALSE;
                   }),
                   nullptr);
}

}  // namespace platform::gtk
