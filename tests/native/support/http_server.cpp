/*
 * Answers HTTP requests from a table keyed by target and an optional handler, both of which a test
 * may change while the server runs. Requests arrive on the loopback server's connection threads
 * through respond(), so the table, the handler and the clear mark are guarded by mu_. The record
 * of requests stays in the loopback server; clearing only moves the mark.
 */
#include "support/http_server.h"

#include <algorithm>

namespace test_support {

HttpServer::HttpServer() : server_([this](const HttpRequest& request) { return respond(request); }) {}

HttpServer::~HttpServer() = default;

std::string HttpServer::base_url() const {
  return server_.origin();
}

void HttpServer::answer(const std::string& target, HttpAnswer a) {
  std::lock_guard lock(mu_);
  answers_.insert_or_assign(target, std::move(a));
}

void HttpServer::set_handler(std::function<std::optional<HttpAnswer>(const HttpRequest&)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<HttpRequest> HttpServer::requests() const {
  auto all = server_.received();
  std::lock_guard lock(mu_);
  // With 5 received and cleared_ at 3, the last 2 are returned. The list is copied before mu_ is
  // taken, so a clear in between can move the mark past its end; min() then gives an empty result.
  return std::vector<HttpRequest>(all.begin() + static_cast<std::ptrdiff_t>(std::min(cleared_, all.size())),
                                  all.end());
}

std::size_t HttpServer::count(const std::string& target) const {
  auto all = requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.target == target; }));
}

void HttpServer::clear_requests() {
  auto all = server_.received();
  std::lock_guard lock(mu_);
  cleared_ = all.size();
}

Reply HttpServer::respond(const HttpRequest& request) {
  std::optional<HttpAnswer> chosen;
  std::function<std::optional<HttpAnswer>(const HttpRequest&)> handler;
  {
    // Both are copied under the lock and the handler runs after its release, so a handler may call
    // answer() or requests() without deadlock.
    std::lock_guard lock(mu_);
    handler = handler_;
    if (auto it = answers_.find(request.target); it != answers_.end()) chosen = it->second;
  }
  if (handler) {
    if (auto custom = handler(request)) chosen = std::move(custom);
  }
  HttpAnswer a = chosen.value_or(HttpAnswer(404, R"({"error":"not found"})"));
  Reply reply;
  reply.status = a.status;
  reply.reason = "Status";
  reply.headers = a.headers;
  reply.headers.emplace_back("Content-Type", a.content_type);
  reply.body = std::move(a.body);
  reply.hold = a.delay;
  return reply;
}

}  // namespace test_support
