#include "http/client.h"

#include <curl/curl.h>

#include <mutex>

namespace http {

namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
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
  bool ok =
      check(curl_easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent.c_str())) &&
      check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()))) &&
      check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L)) &&
      check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L)) &&
      check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https")) &&
      check(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "")) &&
      check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &append_body));
  if (!ok) {
    curl_easy_cleanup(easy);
    return Error{"could not set the client's options"};
  }
  return std::unique_ptr<Client>(new Client(easy));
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
    if (next == nullptr) {
      curl_slist_free_all(list);
      return Error{"out of memory"};
    }
    list = next;
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response.body);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(list);
  if (code != CURLE_OK) return Error{curl_easy_strerror(code)};
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace http
