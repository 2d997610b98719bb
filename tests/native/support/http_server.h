// Scripted answers by request target over the loopback test server: a fixed answer per target
// (with a delay if wanted), an optional handler consulted first, and a record of every request.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace test_support {

using HttpRequest = Received;

struct HttpAnswer {
  HttpAnswer(int status_code = 200, std::string body_text = {}, std::string type = "application/json",
             std::chrono::milliseconds wait = std::chrono::milliseconds(0),
             std::vector<std::pair<std::string, std::string>> extra_headers = {})
      : status(status_code),
        body(std::move(body_text)),
        content_type(std::move(type)),
        delay(wait),
        headers(std::move(extra_headers)) {}

  int status;
  std::string body;
  std::string content_type;
  std::chrono::milliseconds delay;
  std::vector<std::pair<std::string, std::string>> headers;
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::string base_url() const;
  // The answer for an exact target ("/api/dedi/folders"); unknown targets answer 404.
  void answer(const std::string& target, HttpAnswer a);
  // Consulted first; nullopt falls back to the answers by target.
  void set_handler(std::function<std::optional<HttpAnswer>(const HttpRequest&)> handler);
  std::vector<HttpRequest> requests() const;
  std::size_t count(const std::string& target) const;
  void clear_requests();

 private:
  Reply respond(const HttpRequest& request);

  mutable std::mutex mu_;
  std::map<std::string, HttpAnswer> answers_;
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> handler_;
  std::size_t cleared_ = 0;  // requests before the last clear_requests()
  LoopbackServer server_;    // last: it stops before the answers it reads are destroyed
};

}  // namespace test_support
