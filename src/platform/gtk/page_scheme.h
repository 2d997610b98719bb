// The page's own scheme: answers the web view's requests from the packed files, with their
// content type and, for HTML, the security policy header.
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// A WebKitURISchemeRequestCallback.
void serve_page_request(WebKitURISchemeRequest* request, gpointer unused);

}  // namespace platform::gtk
