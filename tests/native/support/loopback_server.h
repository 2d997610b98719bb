// A loopback HTTP/1.1 server for the facility tests: every connection is served on its own
// thread by the test's handler, and every request is recorded with its body.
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

struct Received {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Reply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Keep the connection waiting this long before answering (ends early when the server stops).
  std::chrono::milliseconds hold{0};
  // Send only this many bytes of the body (after announcing all of it), then hang up: a transfer
  // cut off on the way.
  std::optional<std::size_t> cut_after{};
};

class LoopbackServer {
 public:
  // `keep_alive`: a connection serves one request after another, as a real service does;
  // otherwise every answer closes its connection.
  explicit LoopbackServer(std::function<Reply(const Received&)> handler, bool keep_alive = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Received> received() const;
  // Connections accepted so far.
  std::size_t connections() const;

 private:
  void accept_loop();
  void serve(int fd);
  // Serves the next request of the connection; whether it may serve another.
  bool serve_one(int fd, std::string& buffer);

  std::function<Reply(const Received&)> handler_;
  bool keep_alive_ = false;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<Received> received_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace test_support
