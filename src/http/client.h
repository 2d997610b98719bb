// A blocking HTTP client over libcurl. One instance keeps its connections for reuse; an instance
// is used by one thread at a time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace http {

struct Response {
  long status = 0;
  std::string body;
};

// A little above the largest answers the watcher passes on (2,000,000 bytes for a list page,
// 1,000,000 for a message), so that a service answering without end cannot fill the memory.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{4} * 1024 * 1024;

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds total_timeout{20000};
  // A longer body (after decoding any content encoding) ends the transfer; the GET fails.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

class Client {
 public:
  static Result<std::unique_ptr<Client>> create(const ClientOptions& options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A GET with the given "Name: value" headers. Redirects are not followed: a 3xx is the answer.
  // Fails when sending fails, the time-out passes or the body is longer than the options allow.
  Result<Response> get(const std::string& url, const std::vector<std::string>& headers);

 private:
  Client(void* easy, std::size_t max_body_bytes) : easy_(easy), max_body_bytes_(max_body_bytes) {}
  void* easy_;
  std::size_t max_body_bytes_;
  std::array<char, 256> error_text_{};  // libcurl's detailed text of the last failure (CURL_ERROR_SIZE)
};

// Once per process, before any thread makes requests.
void global_init();

}  // namespace http
