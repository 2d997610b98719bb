// The page's HTTP client: requests to the tenants' mail-service origins, made by libcurl on one
// worker thread (all requests at once, connections kept open for reuse) so that the UI thread
// never waits for the network.
//
// A request goes through four calls, each answered through its ReplyFn (from any thread):
//   fetch            checks the URL against the scope, starts the request, answers {"id": n}
//   fetch_send       answers the response head once it has arrived:
//                    {"status", "statusText", "url" (after redirects), "headers": [[name, value]...]}
//   fetch_read_body  answers the whole body, base64, once it has arrived; the request is then done
//   fetch_cancel     ends the request; every pending and later call for it is rejected with
//   (_body)          "Request cancelled"
//   fetch_progress   answers at once how much of the request's body has gone out so far:
//                    {"sent", "total"} (bytes; total 0 until libcurl knows it)
// Redirects are followed by this client, not by libcurl, so that every hop is checked against the
// scope: a hop outside it ends the request with the scope's refusal.
//
// Limits: `connectTimeout` (ms) bounds each connection attempt; `timeout` (ms, a whole number of
// at least 0; 0 or absent for none) bounds the whole request, redirects included (each hop gets
// what is left), and a request that passes it fails with libcurl's time-out text. A response body
// longer than the client's limit (64 MiB unless given: room for the largest attachments) ends the
// request with a text that says so. Bodies are moved as bytes, never parsed here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facilities/scope.h"
#include "platform/backend.h"

namespace facilities::http {

inline constexpr const char* kCancelledText = "Request cancelled";
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} * 1024 * 1024;

// A response body over the limit fails the request with ::http::too_large_text (http/easy.h).

struct Part {
  std::string name;
  std::string data;
  std::optional<std::string> filename;  // present for files
  std::optional<std::string> content_type;
};

struct Body {
  enum class Kind { None, Bytes, Multipart };
  Kind kind = Kind::None;
  std::string bytes;
  std::vector<Part> parts;
};

struct Request {
  std::string method = "GET";
  std::string url;  // as the page gave it
  std::vector<std::pair<std::string, std::string>> headers;
  Body body;
  std::optional<long> connect_timeout_ms;
  std::optional<long> timeout_ms;  // the whole request, every hop included; none when absent
  int max_redirections = 20;       // 0: a 3xx answer is the response
  // For the shell's own requests: told the length of each piece of the response's body as it
  // arrives, on the client's worker thread, after the head has been published.
  std::function<void(std::size_t)> on_chunk;
  // For the shell's own requests: a lower limit on the response body than the client's.
  std::optional<std::size_t> max_body_bytes;
  // For the shell's own requests: each piece of the response's body is handed here as it arrives
  // (on the client's worker thread) instead of being kept, so a large body never sits in memory; the
  // body read afterwards is empty. Returning false ends the request with kSinkFailedText.
  std::function<bool(std::string_view)> sink;
};

inline constexpr const char* kSinkFailedText = "The response could not be stored";

// Reads the arguments of "fetch": method, url, headers (object or list of pairs), body
// ({"text"}, {"base64"} or {"multipart": [{name, text | base64, filename?, contentType?}]}),
// connectTimeout (ms), timeout (ms), maxRedirections. Errors name the offending key.
Result<Request> parse_request(const nlohmann::json& args);

struct Head {
  long status = 0;
  std::string status_text;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

class Client {
 public:
  // `scope`: the origins that requests and their redirects may reach. `max_body_bytes`: the
  // longest response body accepted.
  Client(std::vector<Origin> scope, std::string user_agent,
         std::size_t max_body_bytes = kDefaultMaxBodyBytes);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void fetch(const nlohmann::json& args, const platform::ReplyFn& reply);
  // The same for a request built by the shell itself (checked against the scope all the same).
  void fetch(Request request, const platform::ReplyFn& reply);
  void send(std::uint64_t id, platform::ReplyFn reply);
  void read_body(std::uint64_t id, platform::ReplyFn reply);
  void cancel(std::uint64_t id, const platform::ReplyFn& reply);
  void progress(std::uint64_t id, const platform::ReplyFn& reply);

  // Requests started and not yet finished with (body read, failed or cancelled).
  std::size_t open_requests() const;

  struct State;
  struct Table;
  class Worker;

 private:
  std::vector<Origin> scope_;
  std::string user_agent_;
  std::size_t max_body_bytes_;
  // Shared with the replies still pending, which may outlive the client.
  std::shared_ptr<Table> table_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace facilities::http
