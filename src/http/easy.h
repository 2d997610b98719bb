// What the program's two HTTP clients (the watcher's, http/client.h, and the page's,
// facilities/http_client.h) share on a libcurl easy handle: the options every request has, the
// body limit, and the wording of their failures. Each client keeps its own job on top.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace http {

// The options every request has: no signals (requests run on threads of their own), http and
// https only, redirects never followed by libcurl (each client decides what a 3xx means), and the
// program's user agent. TLS and proxies stay as libcurl sets them: the peer and its name checked
// against the system's certificates, proxies as the environment names them. False when libcurl
// refused one of them.
bool set_common_options(CURL* easy, const std::string& user_agent);

// Whether `n` more bytes of a body of which `received` (at most `max_bytes`) have come stay
// within `max_bytes`; a write callback ends the transfer (returns other than `n`) when not.
inline bool body_fits(std::size_t received, std::size_t n, std::size_t max_bytes) {
  return n <= max_bytes - received;
}

// The failure of a request whose response body is longer than `max_bytes`.
std::string too_large_text(std::size_t max_bytes);

// The failure of a transfer: libcurl's own detailed text when it wrote one into the handle's
// error buffer (`error_buffer`, may be null or empty), else its code's text.
std::string failure_text(CURLcode code, const char* error_buffer);

}  // namespace http
