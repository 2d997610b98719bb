/*
 * Answers a WebKit custom-scheme request: the path goes to assets::serve, and the result becomes
 * either a GError or a response with status, content type and headers. The body travels from
 * string to GBytes to input stream without a copy.
 */
#include "platform/gtk/page_scheme.h"

#include <string>
#include <utility>

#include "assets/serve.h"
#include "platform/gtk/bench_marks.h"
#include "util/diag.h"

namespace platform::gtk {

void serve_page_request(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  static bool first = true;
  // exchange returns the old value, so only the first request leaves the mark.
  if (std::exchange(first, false)) bench_marks::shell_mark("page-requested");
  auto served = assets::serve(path != nullptr ? path : "/");
  if (!served) {
    diag::line("could not serve " + std::string(path != nullptr ? path : "/") + ": " + served.error());
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // On the heap because WebKit may read the stream after this function returns. GBytes only
  // borrows the characters; its free function deletes the string when the last reference goes.
  auto* body = new std::string(std::move(served->body));
  const auto size = static_cast<gsize>(body->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer owner) { delete static_cast<std::string*>(owner); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(served->status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : served->headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // The response takes ownership of the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace platform::gtk
