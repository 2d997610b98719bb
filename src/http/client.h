// A blocking HTTP client over libcurl. One instance keeps its connections for reuse; an instance
// is used by one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace http {

struct Response {
  long status = 0;
  std::string body;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds total_timeout{20000};
};

class Client {
 public:
  static Result<std::unique_ptr<Client>> create(const ClientOptions& options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A GET with the given "Name: value" headers. Redirects are not followed: a 3xx is the answer.
  // Fails when sending fails or the time-out passes.
  Result<Response> get(const std::string& url, const std::vector<std::string>& headers);

 private:
  explicit Client(void* easy) : easy_(easy) {}
  void* easy_;
};

// Once per process, before any thread makes requests.
void global_init();

}  // namespace http
