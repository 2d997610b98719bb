#include "facilities/http_client.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "http/client.h"
#include "http/easy.h"
#include "util/call_args.h"

namespace facilities::http {

using nlohmann::json;

namespace {

constexpr std::string_view kFetch = "plugin:http|fetch";

// The wording of every other command's argument errors.
Error bad_arg(std::string_view key, const std::string& why) {
  return call_args::fail(kFetch, key, why);
}

bool is_token(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || kExtra.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \n\r", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<std::optional<long>> optional_count(const json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<long>{};
  if (!it->is_number_integer() || it->get<long long>() < 0) {
    return bad_arg(key, "expected a whole number of at least 0");
  }
  return std::optional<long>{static_cast<long>(std::min<long long>(it->get<long long>(), 1L << 30))};
}

Result<Body> parse_body(const json& value) {
  Body body;
  if (value.is_null()) return body;
  if (!value.is_object() || value.size() != 1) {
    return bad_arg("body", R"(expected one of {"text"}, {"base64"} or {"multipart"})");
  }
  if (auto t = value.find("text"); t != value.end()) {
    if (!t->is_string()) return bad_arg("body", "text must be a string");
    body.kind = Body::Kind::Bytes;
    body.bytes = t->get<std::string>();
    return body;
  }
  if (auto b = value.find("base64"); b != value.end()) {
    auto bytes = b->is_string() ? from_base64(b->get<std::string>()) : std::nullopt;
    if (!bytes) return bad_arg("body", "base64 must be base64 text");
    body.kind = Body::Kind::Bytes;
    body.bytes = std::move(*bytes);
    return body;
  }
  auto m = value.find("multipart");
  if (m == value.end() || !m->is_array()) {
    return bad_arg("body", R"(expected one of {"text"}, {"base64"} or {"multipart"})");
  }
  body.kind = Body::Kind::Multipart;
  for (const auto& field : *m) {
    Part part;
    auto name = field.is_object() ? field.find("name") : field.end();
    if (name == field.end() || !name->is_string()) return bad_arg("body", "every part needs a name");
    part.name = name->get<std::string>();
    if (auto t = field.find("text"); t != field.end() && t->is_string()) {
      part.data = t->get<std::string>();
    } else if (auto b = field.find("base64"); b != field.end() && b->is_string()) {
      auto bytes = from_base64(b->get<std::string>());
      if (!bytes) return bad_arg("body", "part " + part.name + ": base64 must be base64 text");
      part.data = std::move(*bytes);
    } else {
      return bad_arg("body", "part " + part.name + " needs text or base64");
    }
    if (auto f = field.find("filename"); f != field.end() && f->is_string())
      part.filename = f->get<std::string>();
    if (auto c = field.find("contentType"); c != field.end() && c->is_string()) {
      if (!is_header_value(c->get<std::string>()))
        return bad_arg("body", "part " + part.name + ": bad contentType");
      part.content_type = c->get<std::string>();
    }
    body.parts.push_back(std::move(part));
  }
  return body;
}

}  // namespace

Result<Request> parse_request(const json& args) {
  if (!args.is_object()) return bad_arg("url", "the arguments must be an object");
  Request r;
  auto url = call_args::Reader(kFetch, args).string("url");
  if (!url) return Error{url.error()};
  r.url = std::move(*url);

  if (auto m = args.find("method"); m != args.end() && !m->is_null()) {
    if (!m->is_string() || !is_token(m->get<std::string>()))
      return bad_arg("method", "expected an HTTP method");
    r.method = m->get<std::string>();
    // As in the page's own fetch: the standard methods in any letter case mean themselves.
    for (auto standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"}) {
      if (iequals(r.method, standard)) r.method = standard;
    }
  }

  if (auto h = args.find("headers"); h != args.end() && !h->is_null()) {
    auto add = [&r](const json& name, const json& value) -> Result<Unit> {
      if (!name.is_string() || !is_token(name.get<std::string>())) {
        return bad_arg("headers", "a header name must be a token");
      }
      if (!value.is_string() || !is_header_value(value.get<std::string>())) {
        return bad_arg("headers", "the value of " + name.get<std::string>() + " must be one line of text");
      }
      r.headers.emplace_back(name.get<std::string>(), value.get<std::string>());
      return Unit{};
    };
    if (h->is_object()) {
      for (auto it = h->begin(); it != h->end(); ++it) {
        auto added = add(json(it.key()), it.value());
        if (!added) return Error{added.error()};
      }
    } else if (h->is_array()) {
      for (const auto& pair : *h) {
        if (!pair.is_array() || pair.size() != 2) return bad_arg("headers", "expected [name, value] pairs");
        auto added = add(pair[0], pair[1]);
        if (!added) return Error{added.error()};
      }
    } else {
      return bad_arg("headers", "expected an object or a list of [name, value] pairs");
    }
  }

  if (auto b = args.find("body"); b != args.end()) {
    auto body = parse_body(*b);
    if (!body) return Error{body.error()};
    r.body = std::move(*body);
  }
  auto connect_timeout = optional_count(args, "connectTimeout");
  if (!connect_timeout) return Error{connect_timeout.error()};
  if (*connect_timeout && **connect_timeout > 0) r.connect_timeout_ms = **connect_timeout;
  auto timeout = optional_count(args, "timeout");
  if (!timeout) return Error{timeout.error()};
  if (*timeout && **timeout > 0) r.timeout_ms = **timeout;
  auto redirects = optional_count(args, "maxRedirections");
  if (!redirects) return Error{redirects.error()};
  if (*redirects) r.max_redirections = static_cast<int>(std::min<long>(**redirects, 100));
  return r;
}

// One request's progress, shared by the worker thread and the page's calls.
struct Client::State {
  enum class Phase { Running, HeadReady, Done, Failed, Cancelled };
  std::mutex mu;
  std::atomic<bool> cancelled{false};
  // The body's upload, as libcurl reports it.
  std::atomic<long long> sent{0};
  std::atomic<long long> total{0};
  Phase phase = Phase::Running;
  Head head;
  std::string body;
  std::string error;
  std::vector<platform::ReplyFn> head_waiters;
  std::vector<platform::ReplyFn> body_waiters;
};

// The requests the page has not finished with. Requests that were cancelled are remembered by id
// only, so that late calls for them still get the cancellation.
struct Client::Table {
  std::mutex mu;
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::shared_ptr<State>> open;
  std::set<std::uint64_t> cancelled;

  std::shared_ptr<State> find(std::uint64_t id, bool remove) {
    std::lock_guard lock(mu);
    auto it = open.find(id);
    if (it == open.end()) return nullptr;
    auto state = it->second;
    if (remove) open.erase(it);
    return state;
  }
  bool was_cancelled(std::uint64_t id) {
    std::lock_guard lock(mu);
    return cancelled.contains(id);
  }
};

namespace {

using State = Client::State;
using Phase = State::Phase;

json head_json(const Head& h) {
  json headers = json::array();
  for (const auto& [name, value] : h.headers) headers.push_back({name, value});
  return {{"status", h.status}, {"statusText", h.status_text}, {"url", h.url}, {"headers", headers}};
}

void publish_head(State& st, Head head) {
  std::vector<platform::ReplyFn> waiters;
  json value;
  {
    std::lock_guard lock(st.mu);
    if (st.phase != Phase::Running) return;
    st.phase = Phase::HeadReady;
    st.head = std::move(head);
    value = head_json(st.head);
    waiters.swap(st.head_waiters);
  }
  for (auto& w : waiters) w(value);
}

void finish(State& st, std::string body) {
  std::vector<platform::ReplyFn> waiters;
  json value;
  {
    std::lock_guard lock(st.mu);
    if (st.phase != Phase::HeadReady) return;
    st.phase = Phase::Done;
    st.body = std::move(body);
    value = to_base64(st.body);
    waiters.swap(st.body_waiters);
  }
  for (auto& w : waiters) w(value);
}

void fail(State& st, const std::string& error) {
  std::vector<platform::ReplyFn> waiters;
  {
    std::lock_guard lock(st.mu);
    if (st.phase == Phase::Done || st.phase == Phase::Failed || st.phase == Phase::Cancelled) return;
    st.phase = Phase::Failed;
    st.error = error;
    waiters.swap(st.head_waiters);
    for (auto& w : st.body_waiters) waiters.push_back(std::move(w));
    st.body_waiters.clear();
  }
  for (auto& w : waiters) w(Error{error});
}

// One hop of the request: what libcurl reports while it runs.
struct Hop {
  State* state = nullptr;
  CURL* easy = nullptr;
  const std::string* url = nullptr;
  bool followable = false;  // a 3xx of this hop would be followed
  bool decided = false;     // the head has been looked at
  bool discard = false;     // this hop's body is not the response's
  std::size_t max_body = 0;
  bool too_large = false;  // the body passed max_body; the transfer was ended
  std::size_t received = 0;
  const std::function<bool(std::string_view)>* sink = nullptr;
  bool sink_failed = false;  // the sink refused a piece; the transfer was ended
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  const std::function<void(std::size_t)>* on_chunk = nullptr;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a 3xx points: its Location resolved against the URL that answered it.
std::optional<std::string> redirect_target(const Hop& hop) {
  const std::string* location = nullptr;
  for (const auto& [name, value] : hop.headers) {
    if (iequals(name, "Location")) location = &value;
  }
  if (location == nullptr || location->empty()) return std::nullopt;
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::optional<std::string> out;
  char* text = nullptr;
  if (curl_url_set(h, CURLUPART_URL, hop.url->c_str(), 0) == CURLUE_OK &&
      curl_url_set(h, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
      curl_url_get(h, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    out = text;
    curl_free(text);
  }
  curl_url_cleanup(h);
  // A Location that does not resolve is kept as written, and then fails the scope check.
  return out ? out : std::optional<std::string>(*location);
}

Head head_of(const Hop& hop) {
  return Head{hop.status, hop.status_text, *hop.url, hop.headers};
}

// Called once the head is complete: either it is the response's, or a redirect to follow.
void decide(Hop& hop) {
  if (hop.decided) return;
  hop.decided = true;
  // An answer has come: what was to go has gone (libcurl's last report may still be on its way).
  hop.state->sent.store(hop.state->total.load());
  curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &hop.status);
  if (hop.followable && is_redirect(hop.status) && redirect_target(hop)) {
    hop.discard = true;
    return;
  }
  publish_head(*hop.state, head_of(hop));
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new response (after an interim 1xx one): its headers replace what came before.
    hop.headers.clear();
    std::size_t sp = line.find(' ');
    std::size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    hop.status_text = sp2 == std::string_view::npos ? "" : std::string(line.substr(sp2 + 1));
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    hop.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
  auto& hop = *static_cast<Hop*>(self);
  decide(hop);
  const std::size_t n = size * count;
  if (hop.discard) return n;
  if (!::http::body_fits(hop.received, n, hop.max_body)) {
    hop.too_large = true;
    return 0;  // anything but n ends the transfer
  }
  hop.received += n;
  if (hop.sink != nullptr && *hop.sink) {
    if (!(*hop.sink)(std::string_view(data, n))) {
      hop.sink_failed = true;
      return 0;
    }
  } else {
    hop.body.append(data, n);
  }
  if (hop.on_chunk != nullptr && *hop.on_chunk) (*hop.on_chunk)(n);
  return n;
}

int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t upload_total, curl_off_t upload_now) {
  State& state = *static_cast<Hop*>(self)->state;
  state.total.store(upload_total);
  state.sent.store(upload_now);
  return state.cancelled.load() ? 1 : 0;
}

void drop_header(std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  std::erase_if(headers, [name](const auto& h) { return iequals(h.first, name); });
}

using Clock = std::chrono::steady_clock;

// One request on its way: its current hop's easy handle and what that hop has received.
struct Transfer {
  std::shared_ptr<State> state;
  Request request;
  std::string url;
  std::optional<Clock::time_point> deadline;
  int hop_index = 0;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  Hop hop;
  char error_text[CURL_ERROR_SIZE] = {};
};

// Sets up `t`'s next hop on its easy handle (fresh options, same connections).
void prepare_hop(Transfer& t, const std::string& user_agent, std::size_t max_body) {
  CURL* easy = t.easy;
  t.hop = Hop{};
  t.hop.state = t.state.get();
  t.hop.easy = easy;
  t.hop.url = &t.url;
  t.hop.followable = t.hop_index < t.request.max_redirections;
  t.hop.max_body = t.request.max_body_bytes ? std::min(*t.request.max_body_bytes, max_body) : max_body;
  t.hop.on_chunk = &t.request.on_chunk;
  t.hop.sink = &t.request.sink;
  t.error_text[0] = '\0';
  const Request& request = t.request;

  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  ::http::set_common_options(easy, user_agent);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t.hop);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t.hop);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t.hop);
  if (request.connect_timeout_ms)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, *request.connect_timeout_ms);
  if (t.deadline) {
    // What is left of the whole request's time; at least 1 ms (0 would mean no limit), so that
    // a request whose time ran out between hops still ends with libcurl's own time-out text.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*t.deadline - Clock::now()).count();
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left, 1)));
  }

  // No "Expect: 100-continue" round trip before bodies.
  t.headers = curl_slist_append(nullptr, "Expect:");
  for (const auto& [name, value] : request.headers) {
    if (request.body.kind == Body::Kind::Multipart && iequals(name, "Content-Type")) continue;
    // "Name;" is how libcurl sends a header with an empty value.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    t.headers = curl_slist_append(t.headers, line.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);

  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (request.body.kind == Body::Kind::Bytes) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.bytes.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.bytes.data());
  } else if (request.body.kind == Body::Kind::Multipart) {
    t.mime = curl_mime_init(easy);
    for (const auto& p : request.body.parts) {
      curl_mimepart* part = curl_mime_addpart(t.mime);
      curl_mime_name(part, p.name.c_str());
      curl_mime_data(part, p.data.data(), p.data.size());
      if (p.filename) curl_mime_filename(part, p.filename->c_str());
      if (p.content_type) curl_mime_type(part, p.content_type->c_str());
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, t.mime);
  } else if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  // A body makes libcurl send a POST unless told the method; a plain GET or HEAD needs no word.
  if (request.method != "HEAD" && (request.method != "GET" || request.body.kind != Body::Kind::None)) {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

// What follows a finished hop: the next hop's URL, or nothing when the request is over (answered,
// failed or cancelled; the page has been told).
std::optional<std::string> after_hop(Transfer& t, CURLcode code, const std::vector<Origin>& scope) {
  State& state = *t.state;
  Hop& hop = t.hop;
  if (state.cancelled.load()) return std::nullopt;  // the page has been answered already
  if (hop.too_large) {
    fail(state, ::http::too_large_text(hop.max_body));
    return std::nullopt;
  }
  if (hop.sink_failed) {
    fail(state, kSinkFailedText);
    return std::nullopt;
  }
  if (code != CURLE_OK) {
    fail(state, ::http::failure_text(code, t.error_text));
    return std::nullopt;
  }
  decide(hop);  // for answers without a body
  if (!hop.discard) {
    finish(state, std::move(hop.body));
    return std::nullopt;
  }
  auto target = redirect_target(hop);
  auto next = check_http_scope(*target, scope);
  if (!next) {
    fail(state, next.error());
    return std::nullopt;
  }
  Request& request = t.request;
  // As browsers do: 303 turns into GET, and so does POST after 301 or 302; the body goes.
  if ((hop.status == 303 && request.method != "HEAD") ||
      ((hop.status == 301 || hop.status == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body = Body{};
    drop_header(request.headers, "Content-Type");
    drop_header(request.headers, "Content-Length");
  }
  // Credentials stay with the origin they were meant for.
  auto from = origin_of(t.url);
  auto to = origin_of(*next);
  if (!from || !to || !(*from == *to)) {
    drop_header(request.headers, "Authorization");
    drop_header(request.headers, "Cookie");
  }
  return *next;
}

}  // namespace

// Every request of a client runs on one worker thread, all at once through one libcurl multi
// handle, which keeps the connections to each origin open for the next request (no new TCP and
// TLS handshake per call, as there was with a thread and a handle of its own for each request).
class Client::Worker {
 public:
  Worker(std::vector<Origin> scope, std::string user_agent, std::size_t max_body)
      : scope_(std::move(scope)), user_agent_(std::move(user_agent)), max_body_(max_body) {
    multi_ = curl_multi_init();
    if (multi_ != nullptr) curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
  }

  ~Worker() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& t : incoming_) fail(*t->state, kCancelledText);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Any thread. Fails when there is no worker to be had (no multi handle, no thread).
  Status add(std::shared_ptr<State> state, Request request, std::string url) {
    if (multi_ == nullptr) return Error{"could not start the request"};
    auto t = std::make_unique<Transfer>();
    t->state = std::move(state);
    t->request = std::move(request);
    t->url = std::move(url);
    if (t->request.timeout_ms) t->deadline = Clock::now() + std::chrono::milliseconds(*t->request.timeout_ms);
    {
      std::lock_guard lock(mu_);
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error& e) {
          return Error{std::string("could not start the request: ") + e.what()};
        }
      }
      incoming_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
    return ok_status();
  }

  // Any thread: a request was cancelled; the worker lets go of it at once.
  void wake() {
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

 private:
  // Idle connections kept for reuse, across the tenants' origins.
  static constexpr long kKeptConnections = 16;
  // The longest the worker sleeps without being woken; libcurl's own timers wake it sooner.
  static constexpr int kPollMs = 1000;

  void loop() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        fresh.swap(incoming_);
      }
      for (auto& t : fresh) begin(std::move(t));
      // Cancelled meanwhile: let go now rather than at the transfer's next progress call.
      for (auto it = active_.begin(); it != active_.end();) {
        if (it->second->state->cancelled.load()) {
          release(*it->second);
          it = active_.erase(it);
        } else {
          ++it;
        }
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        auto it = active_.find(message->easy_handle);
        if (it == active_.end()) continue;
        Transfer& t = *it->second;
        CURLcode code = message->data.result;
        detach(t);
        auto next = after_hop(t, code, scope_);
        if (next) {
          t.url = std::move(*next);
          ++t.hop_index;
          prepare_hop(t, user_agent_, max_body_);
          if (curl_multi_add_handle(multi_, t.easy) == CURLM_OK) continue;
          fail(*t.state, "could not start the request");
        }
        release(t);
        active_.erase(it);
      }
      curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
    }
    for (auto& [easy, t] : active_) release(*t);
    active_.clear();
  }

  void begin(std::unique_ptr<Transfer> t) {
    if (t->state->cancelled.load()) return;
    t->easy = curl_easy_init();
    if (t->easy == nullptr) {
      fail(*t->state, "could not start the request");
      return;
    }
    prepare_hop(*t, user_agent_, max_body_);
    if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
      fail(*t->state, "could not start the request");
      release(*t);
      return;
    }
    CURL* easy = t->easy;
    active_.emplace(easy, std::move(t));
  }

  // Takes the hop's handle out of the multi handle and frees what only the hop needed.
  void detach(Transfer& t) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_slist_free_all(t.headers);
    t.headers = nullptr;
    if (t.mime != nullptr) curl_mime_free(t.mime);
    t.mime = nullptr;
  }

  void release(Transfer& t) {
    if (t.easy == nullptr) return;
    detach(t);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }

  const std::vector<Origin> scope_;
  const std::string user_agent_;
  const std::size_t max_body_;
  CURLM* multi_ = nullptr;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> incoming_;
  std::thread thread_;
  // The worker's own: only its thread touches them.
  std::map<CURL*, std::unique_ptr<Transfer>> active_;
};

namespace {}  // namespace

Client::Client(std::vector<Origin> scope, std::string user_agent, std::size_t max_body_bytes)
    : scope_(std::move(scope)),
      user_agent_(std::move(user_agent)),
      max_body_bytes_(max_body_bytes),
      table_(std::make_shared<Table>()) {
  ::http::global_init();
  worker_ = std::make_unique<Worker>(scope_, user_agent_, max_body_bytes_);
}

// No request outlives the client: every open one is cancelled, and the worker is stopped and
// joined (none is still inside libcurl while the process tears down).
Client::~Client() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(table_->mu);
    for (const auto& [id, state] : table_->open) ids.push_back(id);
  }
  for (auto id : ids) cancel(id, [](const platform::CommandReply&) {});
  worker_.reset();
}

std::size_t Client::open_requests() const {
  std::lock_guard lock(table_->mu);
  return table_->open.size();
}

namespace {

void reply_unknown(std::uint64_t id, Client::Table& table, const platform::ReplyFn& reply) {
  if (table.was_cancelled(id)) {
    reply(Error{kCancelledText});
  } else {
    reply(Error{"no request " + std::to_string(id)});
  }
}

}  // namespace

void Client::fetch(const json& args, const platform::ReplyFn& reply) {
  auto request = parse_request(args);
  if (!request) return reply(Error{request.error()});
  fetch(std::move(*request), reply);
}

void Client::fetch(Request request, const platform::ReplyFn& reply) {
  auto url = check_http_scope(request.url, scope_);
  if (!url) return reply(Error{url.error()});
  auto state = std::make_shared<State>();
  std::uint64_t id = 0;
  {
    std::lock_guard lock(table_->mu);
    id = table_->next_id++;
    table_->open[id] = state;
  }
  Status added = worker_->add(state, std::move(request), std::move(*url));
  if (!added) {
    table_->find(id, true);
    return reply(Error{added.error()});
  }
  reply(json{{"id", id}});
}

void Client::send(std::uint64_t id, platform::ReplyFn reply) {
  auto state = table_->find(id, false);
  if (!state) return reply_unknown(id, *table_, reply);
  std::unique_lock lock(state->mu);
  switch (state->phase) {
    case Phase::Running:
      state->head_waiters.emplace_back(
          [table = std::weak_ptr<Table>(table_), id, reply = std::move(reply)](platform::CommandReply r) {
            auto t = table.lock();
            if (!r && t) t->find(id, true);
            reply(std::move(r));
          });
      return;
    case Phase::HeadReady:
    case Phase::Done: {
      json value = head_json(state->head);
      lock.unlock();
      return reply(value);
    }
    case Phase::Failed: {
      std::string error = state->error;
      lock.unlock();
      table_->find(id, true);
      return reply(Error{error});
    }
    case Phase::Cancelled:
      lock.unlock();
      return reply(Error{kCancelledText});
  }
}

void Client::read_body(std::uint64_t id, platform::ReplyFn reply) {
  auto state = table_->find(id, false);
  if (!state) return reply_unknown(id, *table_, reply);
  std::unique_lock lock(state->mu);
  switch (state->phase) {
    case Phase::Running:
    case Phase::HeadReady:
      state->body_waiters.emplace_back(
          [table = std::weak_ptr<Table>(table_), id, reply = std::move(reply)](platform::CommandReply r) {
            if (auto t = table.lock()) t->find(id, true);
            reply(std::move(r));
          });
      return;
    case Phase::Done: {
      json value = to_base64(state->body);
      lock.unlock();
      table_->find(id, true);
      return reply(value);
    }
    case Phase::Failed: {
      std::string error = state->error;
      lock.unlock();
      table_->find(id, true);
      return reply(Error{error});
    }
    case Phase::Cancelled:
      lock.unlock();
      return reply(Error{kCancelledText});
  }
}

void Client::progress(std::uint64_t id, const platform::ReplyFn& reply) {
  auto state = table_->find(id, false);
  if (!state) return reply_unknown(id, *table_, reply);
  reply(json{{"sent", state->sent.load()}, {"total", state->total.load()}});
}

void Client::cancel(std::uint64_t id, const platform::ReplyFn& reply) {
  std::shared_ptr<State> state;
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->open.find(id);
    if (it != table_->open.end()) {
      state = it->second;
      table_->open.erase(it);
      table_->cancelled.insert(id);
    }
  }
  if (state) {
    std::vector<platform::ReplyFn> waiters;
    {
      std::lock_guard lock(state->mu);
      state->cancelled.store(true);
      if (state->phase == Phase::Running || state->phase == Phase::HeadReady) {
        state->phase = Phase::Cancelled;
        waiters.swap(state->head_waiters);
        for (auto& w : state->body_waiters) waiters.push_back(std::move(w));
        state->body_waiters.clear();
        state->body.clear();
      }
    }
    for (auto& w : waiters) w(Error{kCancelledText});
    worker_->wake();
  }
  reply(json(nullptr));
}

}  // namespace facilities::http
