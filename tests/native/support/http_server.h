// A small HTTP/1.1 server on 127.0.0.1 for tests: scripted answers by request target, with
// delays, and a record of every request. One connection at a time; each answer closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct HttpRequest {
  std::string method;
  std::string target;                          // path and query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
};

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
  void serve();
  void handle(int fd);

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::map<std::string, HttpAnswer> answers_;
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> handler_;
  std::vector<HttpRequest> requests_;
  std::thread thread_;
};

}  // namespace test_support
