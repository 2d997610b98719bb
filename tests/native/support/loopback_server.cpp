/*
 * Serves HTTP/1.1 on a loopback socket with plain POSIX calls. One thread accepts connections and
 * starts a thread for each, which reads a request, records it, asks the handler for a reply, waits
 * out its hold and writes it. The record and the thread list are shared under mu_. Blocking waits
 * for input are cut into short polls so that stopping_ is noticed soon.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace test_support {

namespace {

// Reads until `pred` holds, the peer goes away or the server stops; waits at most 5 s per read.
bool read_until(int fd, std::string& buffer, const std::function<bool()>& pred,
                const std::atomic<bool>& stopping) {
  char chunk[16384];
  while (!pred()) {
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    // Up to 50 polls of 100 ms make the 5 s limit. A timeout or stop leaves ready at 0 and a poll
    // error makes it negative; both end in false.
    for (int waited = 0; ready == 0 && waited < 5000 && !stopping.load(); waited += 100)
      ready = poll(&p, 1, 100);
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send() may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
    // vanished client into an error return, where SIGPIPE would end the test process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackServer::LoopbackServer(std::function<Reply(const Received&)> handler, bool keep_alive)
    : handler_(std::move(handler)), keep_alive_(keep_alive) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname() reads back below, so parallel
  // test runs do not collide.
  addr.sin_port = 0;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("velmora: the test server could not listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, once the socket listens and port_ is known.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_.store(true);
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor must be gone before the connection threads are collected, or it could still add
  // one that nobody joins.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mu_);
    // The threads are moved out under the lock but joined without it, because a serving thread
    // takes mu_ to record its request and would otherwise never finish.
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::vector<Received> LoopbackServer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

std::size_t LoopbackServer::connections() const {
  std::lock_guard lock(mu_);
  // Finished threads stay in the list until destruction, so closed connections count too.
  return connections_.size();
}

void LoopbackServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

void LoopbackServer::serve(int fd) {
  std::string buffer;
  // One request per connection (the answer says "Connection: close"), unless kept alive.
  while (serve_one(fd, buffer) && keep_alive_) {
  }
}

// The buffer belongs to the connection, not the request: bytes read beyond one request stay in it
// for the next call.
bool LoopbackServer::serve_one(int fd, std::string& buffer) {
  if (!read_until(
          fd, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; }, stopping_)) {
    return false;
  }
  std::size_t head_end = buffer.find("\r\n\r\n");
  Received r;
  std::string head = buffer.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  std::size_t sp2 = request_line.rfind(' ');
  r.method = request_line.substr(0, sp1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4.
  r.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // The head was cut before the blank line, so its last header has no line break of its own.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::size_t v = line.find_first_not_of(' ', colon + 1);
      // A repeated header keeps its last value.
      r.headers[name] = v == std::string::npos ? "" : line.substr(v);
    }
    pos = end + 2;
  }
  std::size_t length = r.headers.contains("content-length") ? std::stoul(r.headers["content-length"]) : 0;
  std::size_t body_start = head_end + 4;
  if (!read_until(
          fd, buffer, [&] { return buffer.size() >= body_start + length; }, stopping_))
    return false;
  r.body = buffer.substr(body_start, length);
  // Drops just this request; a following one that arrived early is kept.
  buffer.erase(0, body_start + length);
  {
    std::lock_guard lock(mu_);
    // Recorded before the handler runs and before any hold, so a test can see a request whose
    // answer is still pending.
    received_.push_back(r);
  }
  Reply reply = handler_(r);
  auto until = std::chrono::steady_clock::now() + reply.hold;
  while (!stopping_.load() && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // A client that hangs up ends the wait.
    if (poll(&p, 1, 20) > 0) {
      char c;
      // MSG_PEEK leaves the byte in the socket, so the start of a next request is not lost.
      if (::recv(fd, &c, 1, MSG_PEEK) <= 0) return false;
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // The full size is announced even for a cut reply: a 5-byte body with cut_after 3 says 5 and
  // sends 3, and the false returned below closes the connection.
  out += "Content-Length: " + std::to_string(reply.body.size()) +
         "\r\nConnection: " + (keep_alive_ && !reply.cut_after ? "keep-alive" : "close") + "\r\n\r\n";
  if (r.method != "HEAD") out += reply.cut_after ? reply.body.substr(0, *reply.cut_after) : reply.body;
  write_all(fd, out);
  return !reply.cut_after.has_value();
}

}  // namespace test_support
