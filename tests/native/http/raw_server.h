// A loopback server that answers with whatever bytes the test scripts, as no well-behaved server
// would: a body cut short, a connection reset, a length never announced. One thread per
// connection; every wait ends when the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct RawAnswer {
  std::string bytes;  // written as they are, status line and headers included
  std::chrono::milliseconds delay{0};
  bool reset = false;  // end with a reset instead of a close
};

// The status line and headers of an answer with a body of `length` bytes.
inline std::string raw_head(int status, const std::string& content_type, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

inline RawAnswer raw_answer(int status, const std::string& body,
                            const std::string& type = "application/json") {
  return {raw_head(status, type, body.size()) + body};
}

class RawServer {
 public:
  // `script` gets the request target and says what to send.
  explicit RawServer(std::function<RawAnswer(const std::string& target)> script)
      : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
      throw std::runtime_error("velmora: the raw test server could not listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawServer() {
    stopping_.store(true);
    acceptor_.join();
    ::close(listen_fd_);
    for (auto& t : connections_) t.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const {
    std::lock_guard lock(mu_);
    return targets_;
  }

 private:
  void accept_loop() {
    while (!stopping_.load()) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      head.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t sp1 = head.find(' ');
    std::size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    std::string target = sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    {
      std::lock_guard lock(mu_);
      targets_.push_back(target);
    }
    RawAnswer answer = script_(target);
    auto until = std::chrono::steady_clock::now() + answer.delay;
    bool gone = false;
    while (!gone && !stopping_.load() && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // A client that hangs up ends the wait.
      if (::poll(&p, 1, 20) > 0) {
        char c;
        gone = ::recv(fd, &c, 1, MSG_PEEK) <= 0;
      }
    }
    for (std::size_t done = 0; !gone && done < answer.bytes.size();) {
      ssize_t n = ::send(fd, answer.bytes.data() + done, answer.bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (answer.reset) {
      linger hard{1, 0};  // closing now sends a reset
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
  }

  std::function<RawAnswer(const std::string&)> script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::vector<std::string> targets_;
  std::vector<std::thread> connections_;  // only the acceptor adds, only the destructor joins
  std::thread acceptor_;
};

}  // namespace test_support
