/*
 * Prepares a libcurl easy handle and words the failures of its requests, for callers that create
 * and run the handle themselves.
 */
#include "http/easy.h"

namespace http {

bool set_common_options(CURL* easy, const std::string& user_agent) {
  auto ok = [](CURLcode code) { return code == CURLE_OK; };
  // The chain stops at the first refused option, so after false the options behind it have not
  // been applied.
  return ok(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L)) &&
         ok(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https")) &&
         ok(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L)) &&
         ok(curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str()));
}

std::string too_large_text(std::size_t max_bytes) {
  return "The response is larger than " + std::to_string(max_bytes) + " bytes, the most this client accepts";
}

std::string failure_text(CURLcode code, const char* error_buffer) {
  if (error_buffer != nullptr && error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

}  // namespace http
