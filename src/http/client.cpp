/*
 * Performs blocking GETs on one reused libcurl handle and gathers each body in memory up to a
 * limit. The options set in create stay on the handle across requests, while get sets the URL,
 * headers and body target anew each time. Handle and error buffer are shared between calls, so
 * calls on one instance must not overlap.
 */
#include "http/client.h"

#include <curl/curl.h>

#include <mutex>

#include "http/easy.h"

namespace http {

namespace {

struct Sink {
  std::string* body;
  std::size_t max_bytes;
  bool over = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  auto& sink = *static_cast<Sink*>(target);
  const std::size_t n = size * count;
  if (!body_fits(sink.body->size(), n, sink.max_bytes)) {
    // Lets get tell this stop from other write errors, since libcurl reports both with the same
    // code.
    sink.over = true;
    return 0;  // anything but n ends the transfer
  }
  sink.body->append(data, n);
  return n;
}

}  // namespace

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<std::unique_ptr<Client>> Client::create(const ClientOptions& options) {
  global_init();
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return Error{"curl_easy_init failed"};
  auto check = [&](CURLcode code) { return code == CURLE_OK; };
  static_assert(CURL_ERROR_SIZE <= std::tuple_size_v<decltype(error_text_)>,
                "libcurl writes its error texts into a buffer of this size");
  // From here the client owns the handle, so the error return below frees it too.
  auto client = std::unique_ptr<Client>(new Client(easy, options.max_body_bytes));
  bool ok =
      set_common_options(easy, options.user_agent) &&
      check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()))) &&
      check(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "")) &&
      check(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, client->error_text_.data())) &&
      // An announced length over the limit ends the transfer before any of the body is read.
      check(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.max_body_bytes))) &&
      check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body));
  if (!ok) return Error{"could not set the client's options"};
  return client;
}

Client::~Client() {
  curl_easy_cleanup(static_cast<CURL*>(easy_));
}

Result<Response> Client::get(const std::string& url, const std::vector<std::string>& headers) {
  CURL* easy = static_cast<CURL*>(easy_);
  Response response;
  curl_slist* list = nullptr;
  for (const auto& h : headers) {
    curl_slist* next = curl_slist_append(list, h.c_str());
    // A failed append leaves the old list intact, so it still has to be freed here.
    if (next == nullptr) {
      curl_slist_free_all(list);
      return Error{"out of memory"};
    }
    list = next;
  }
  Sink sink{&response.body, max_body_bytes_};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  // libcurl may fail without writing a text; clearing keeps an earlier request's message from
  // being reported.
  error_text_[0] = '\0';
  CURLcode code = curl_easy_perform(easy);
  // The handle outlives the list, so it must drop its pointer before the list is freed.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  // Tested before the general failure: an announced 5 MiB against a 4 MiB limit gives the curl
  // code, while an unannounced one sets sink.over.
  if (sink.over || code == CURLE_FILESIZE_EXCEEDED) return Error{too_large_text(max_body_bytes_)};
  if (code != CURLE_OK) return Error{failure_text(code, error_text_.data())};
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace http
