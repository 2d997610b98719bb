#include "facilities/http_client.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <future>

#include "support/loopback_server.h"

namespace {

using facilities::http::Client;
using nlohmann::json;
using test_support::LoopbackServer;
using test_support::Received;
using test_support::Reply;

std::string decode64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    ADD_FAILURE() << "not base64: " << text;
  }
  out.resize(length);
  return out;
}

// Routes of the test server.
Reply route(const Received& r) {
  if (r.target == "/api/dedi/folders") {
    return {200,
            "OK",
            {{"Content-Type", "application/json"},
             {"X-Seen-Auth", r.headers.count("authorization") ? r.headers.at("authorization") : ""}},
            R"([{"name":"INBOX"}])"};
  }
  if (r.target == "/echo") return {201, "Created", {{"Content-Type", "text/plain"}}, r.method + " " + r.body};
  if (r.target == "/redirect") return {302, "Found", {{"Location", "/echo"}}, "moved"};
  if (r.target == "/see-other") return {303, "See Other", {{"Location", "/echo"}}, ""};
  if (r.target == "/empty") return {204, "No Content", {}, ""};
  if (r.target == "/slow") return {200, "OK", {}, "late", std::chrono::milliseconds(10000)};
  // Two hops of half a second each.
  if (r.target == "/slow-redirect") {
    return {302, "Found", {{"Location", "/late"}}, "", std::chrono::milliseconds(500)};
  }
  if (r.target == "/late") return {200, "OK", {}, "late", std::chrono::milliseconds(500)};
  if (r.target == "/big") return {200, "OK", {}, std::string(2000, 'z')};
  if (r.target == "/binary") return {200, "OK", {}, std::string("\0\x01\xff\xfe", 4)};
  return {404, "Not Found", {}, "no such thing"};
}

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest()
      : server(route),
        elsewhere([](const Received&) {
          return Reply{200, "OK", {}, "elsewhere"};
        }),
        client(scope_of({server.origin()}), "VelmoraDediDesktop/test") {}

  static std::vector<facilities::Origin> scope_of(std::initializer_list<std::string> origins) {
    std::vector<facilities::Origin> out;
    for (const auto& o : origins) out.push_back(*facilities::parse_origin(o));
    return out;
  }

  template <class Op>
  platform::CommandReply wait(Op op) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto future = promise->get_future();
    op([promise](platform::CommandReply r) { promise->set_value(std::move(r)); });
    if (future.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return Error{"no answer"};
    }
    return future.get();
  }
  platform::CommandReply fetch(const json& args) {
    return wait([&](platform::ReplyFn r) { client.fetch(args, r); });
  }
  std::uint64_t start(const json& args) {
    auto r = fetch(args);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? r.value()["id"].get<std::uint64_t>() : 0;
  }
  platform::CommandReply send(std::uint64_t id) {
    return wait([&](platform::ReplyFn r) { client.send(id, r); });
  }
  platform::CommandReply body(std::uint64_t id) {
    return wait([&](platform::ReplyFn r) { client.read_body(id, r); });
  }
  // The whole exchange: head and decoded body.
  std::pair<json, std::string> exchange(const json& args) {
    auto id = start(args);
    auto head = send(id);
    EXPECT_TRUE(head.ok()) << (head.ok() ? "" : head.error());
    auto b = body(id);
    EXPECT_TRUE(b.ok()) << (b.ok() ? "" : b.error());
    return {head.ok() ? head.value() : json(), b.ok() ? decode64(b.value().get<std::string>()) : ""};
  }
  static std::string header(const json& head, const std::string& name) {
    for (const auto& h : head["headers"]) {
      if (h[0] == name) return h[1];
    }
    return "<none>";
  }

  LoopbackServer server;
  LoopbackServer elsewhere;
  Client client;
};

TEST_F(HttpClientTest, AGetAnswersStatusHeadersAndBody) {
  auto [head, text] =
      exchange({{"url", server.origin() + "/api/dedi/folders"},
                {"headers", {{"Accept", "application/json"}, {"Authorization", "Bearer t0k"}}}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(head["statusText"], "OK");
  EXPECT_EQ(head["url"], server.origin() + "/api/dedi/folders");
  EXPECT_EQ(header(head, "Content-Type"), "application/json");
  EXPECT_EQ(header(head, "X-Seen-Auth"), "Bearer t0k");
  EXPECT_EQ(text, R"([{"name":"INBOX"}])");
  auto seen = server.received().back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.headers["accept"], "application/json");
  EXPECT_EQ(seen.headers["user-agent"], "VelmoraDediDesktop/test");
  EXPECT_EQ(client.open_requests(), 0u);
}

TEST_F(HttpClientTest, MethodsAndBodies) {
  struct Case {
    json args;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {{{"method", "post"},
        {"body", {{"text", R"({"a":1})"}}},
        {"headers", json::array({{"Content-Type", "application/json"}})}},
       201,
       R"(POST {"a":1})"},
      {{{"method", "PUT"}, {"body", {{"base64", "AAEC"}}}}, 201, std::string("PUT \0\x01\x02", 7)},
      {{{"method", "DELETE"}}, 201, "DELETE "},
      {{{"method", "POST"}}, 201, "POST "},
      {{{"method", "GET"}, {"body", {{"text", "q"}}}}, 201, "GET q"},
  };
  for (const auto& c : cases) {
    json args = c.args;
    args["url"] = server.origin() + "/echo";
    auto [head, text] = exchange(args);
    EXPECT_EQ(head["status"], c.status) << args;
    EXPECT_EQ(text, c.answer) << args;
  }
  EXPECT_EQ(server.received()[0].headers["content-type"], "application/json");
  EXPECT_EQ(server.received()[3].headers["content-length"], "0");

  auto [head, text] = exchange({{"url", server.origin() + "/binary"}});
  EXPECT_EQ(text, std::string("\0\x01\xff\xfe", 4));
  auto [empty_head, empty] = exchange({{"url", server.origin() + "/empty"}});
  EXPECT_EQ(empty_head["status"], 204);
  EXPECT_EQ(empty, "");
  auto [head_only, nothing] = exchange({{"method", "HEAD"}, {"url", server.origin() + "/api/dedi/folders"}});
  EXPECT_EQ(head_only["status"], 200);
  EXPECT_EQ(nothing, "");
}

TEST_F(HttpClientTest, MultipartBodiesCarryTextFieldsAndFiles) {
  auto [head, text] = exchange({{"method", "POST"},
                                {"url", server.origin() + "/echo"},
                                {"headers", {{"Content-Type", "application/json"}}},
                                {"body",
                                 {{"multipart",
                                   {{{"name", "subject"}, {"text", "Hello"}},
                                    {{"name", "file"},
                                     {"base64", "aGk="},
                                     {"filename", "hi.txt"},
                                     {"contentType", "text/plain"}}}}}}});
  EXPECT_EQ(head["status"], 201);
  auto seen = server.received().back();
  EXPECT_TRUE(seen.headers["content-type"].starts_with("multipart/form-data; boundary="))
      << seen.headers["content-type"];
  EXPECT_NE(seen.body.find("name=\"subject\"\r\n\r\nHello\r\n"), std::string::npos) << seen.body;
  EXPECT_NE(seen.body.find("name=\"file\"; filename=\"hi.txt\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n"),
            std::string::npos)
      << seen.body;
}

TEST_F(HttpClientTest, ProgressTellsHowMuchOfTheBodyHasGoneOut) {
  const std::string payload(200000, 'x');
  auto id =
      start({{"method", "POST"},
             {"url", server.origin() + "/echo"},
             {"body", {{"multipart", {{{"name", "file"}, {"text", payload}, {"filename", "big.txt"}}}}}}});
  auto head = send(id);
  ASSERT_TRUE(head.ok());
  // Once the answer's head is there, the whole body has gone.
  auto progress = wait([&](platform::ReplyFn r) { client.progress(id, r); });
  ASSERT_TRUE(progress.ok());
  EXPECT_GT(progress.value()["total"].get<long long>(), static_cast<long long>(payload.size()));
  EXPECT_EQ(progress.value()["sent"], progress.value()["total"]);
  ASSERT_TRUE(body(id).ok());
  auto gone = wait([&](platform::ReplyFn r) { client.progress(id, r); });
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "no request " + std::to_string(id));
}

TEST_F(HttpClientTest, RedirectsFollowTheLimitAndStayInScope) {
  // Limit 0: the 3xx is the answer.
  auto [kept, moved] = exchange({{"url", server.origin() + "/redirect"}, {"maxRedirections", 0}});
  EXPECT_EQ(kept["status"], 302);
  EXPECT_EQ(header(kept, "Location"), "/echo");
  EXPECT_EQ(moved, "moved");

  auto [followed, text] = exchange({{"url", server.origin() + "/redirect"}});
  EXPECT_EQ(followed["status"], 201);
  EXPECT_EQ(followed["url"], server.origin() + "/echo");
  EXPECT_EQ(text, "GET ");

  // 303 after a POST: GET without the body.
  auto [after_post, answer] =
      exchange({{"method", "POST"}, {"url", server.origin() + "/see-other"}, {"body", {{"text", "x=1"}}}});
  EXPECT_EQ(after_post["status"], 201);
  EXPECT_EQ(answer, "GET ");

  // A redirect off the scope ends the request with the scope's refusal.
  LoopbackServer bouncer([this](const Received&) {
    return Reply{307, "Temporary Redirect", {{"Location", elsewhere.origin() + "/x"}}, ""};
  });
  Client bounced(scope_of({bouncer.origin()}), "test");
  auto id = wait([&](platform::ReplyFn r) { bounced.fetch({{"url", bouncer.origin() + "/"}}, r); });
  ASSERT_TRUE(id.ok()) << id.error();
  auto head = wait([&](platform::ReplyFn r) { bounced.send(id.value()["id"], r); });
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), "url not allowed on the configured scope: " + elsewhere.origin() + "/x");
  EXPECT_TRUE(elsewhere.received().empty());
  EXPECT_EQ(bounced.open_requests(), 0u);
}

// A service keeps its connections open; the client's requests to it, one after another and side
// by side, go over the connections it already has instead of a new one (and TLS handshake) each.
TEST_F(HttpClientTest, RequestsToOneOriginReuseTheirConnection) {
  LoopbackServer kept(route, /*keep_alive=*/true);
  Client reusing(scope_of({kept.origin()}), "VelmoraDediDesktop/test");
  auto exchange_with = [&](const std::string& target) {
    auto id = wait([&](platform::ReplyFn r) { reusing.fetch(json{{"url", kept.origin() + target}}, r); });
    EXPECT_TRUE(id.ok());
    auto n = id.ok() ? id.value()["id"].get<std::uint64_t>() : 0;
    auto head = wait([&](platform::ReplyFn r) { reusing.send(n, r); });
    auto b = wait([&](platform::ReplyFn r) { reusing.read_body(n, r); });
    EXPECT_TRUE(b.ok());
    return head.ok() ? head.value()["status"].get<int>() : 0;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(exchange_with("/api/dedi/folders"), 200);
  EXPECT_EQ(exchange_with("/redirect"), 201);  // both hops too
  EXPECT_EQ(kept.received().size(), 5u);
  EXPECT_EQ(kept.connections(), 1u);
}

TEST_F(HttpClientTest, CancellingRejectsPendingAndLaterCallsAsCancelled) {
  auto id = start({{"url", server.origin() + "/slow"}});
  auto promise = std::make_shared<std::promise<platform::CommandReply>>();
  auto pending = promise->get_future();
  client.send(id, [promise](platform::CommandReply r) { promise->set_value(std::move(r)); });
  auto cancelled = wait([&](platform::ReplyFn r) { client.cancel(id, r); });
  EXPECT_TRUE(cancelled.ok());
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto head = pending.get();
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error(), "Request cancelled");
  auto later = body(id);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "Request cancelled");
  EXPECT_EQ(client.open_requests(), 0u);
}

TEST_F(HttpClientTest, TheTotalTimeLimitEndsARequestAcrossItsRedirects) {
  const std::pair<json, const char*> limited[] = {
      {{{"url", server.origin() + "/slow"}, {"timeout", 300}}, "an answer that never comes in time"},
      // Each hop alone is within the limit; together they are not.
      {{{"url", server.origin() + "/slow-redirect"}, {"timeout", 800}}, "two hops that add up"},
  };
  for (const auto& [args, name] : limited) {
    SCOPED_TRACE(name);
    auto id = start(args);
    auto head = send(id);
    ASSERT_FALSE(head.ok());
    EXPECT_TRUE(head.error().starts_with("Operation timed out after")) << head.error();
    EXPECT_EQ(client.open_requests(), 0u);
  }

  // 0 is no limit, as absent is.
  auto [head, text] = exchange({{"url", server.origin() + "/slow-redirect"}, {"timeout", 0}});
  EXPECT_EQ(head["status"], 200);
  EXPECT_EQ(text, "late");
}

TEST_F(HttpClientTest, ABodyOverTheLimitFailsTheRequestWithAClearText) {
  Client small(scope_of({server.origin()}), "test", 1000);
  auto id = wait([&](platform::ReplyFn r) { small.fetch({{"url", server.origin() + "/big"}}, r); });
  ASSERT_TRUE(id.ok()) << id.error();
  const std::string too_large = "The response is larger than 1000 bytes, the most this client accepts";
  // The head comes first; when the body has already failed by the time it is asked for, the
  // failure answers the head (and the request is done), else it answers the body.
  auto head = wait([&](platform::ReplyFn r) { small.send(id.value()["id"], r); });
  if (head.ok()) {
    auto body = wait([&](platform::ReplyFn r) { small.read_body(id.value()["id"], r); });
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error(), too_large);
  } else {
    EXPECT_EQ(head.error(), too_large);
  }
  EXPECT_EQ(small.open_requests(), 0u);

  // The same answer within the limit passes whole.
  Client roomy(scope_of({server.origin()}), "test", 2000);
  auto ok = wait([&](platform::ReplyFn r) { roomy.fetch({{"url", server.origin() + "/big"}}, r); });
  ASSERT_TRUE(ok.ok());
  (void)wait([&](platform::ReplyFn r) { roomy.send(ok.value()["id"], r); });
  auto whole = wait([&](platform::ReplyFn r) { roomy.read_body(ok.value()["id"], r); });
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(decode64(whole.value().get<std::string>()), std::string(2000, 'z'));
}

TEST_F(HttpClientTest, FailuresAndBadArgumentsAreReported) {
  int closed_port = 0;
  {
    LoopbackServer gone([](const Received&) { return Reply{}; });
    closed_port = gone.port();
  }
  std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
  Client to_closed(scope_of({closed}), "test");
  auto id = wait([&](platform::ReplyFn r) {
    to_closed.fetch({{"url", closed + "/"}, {"connectTimeout", 2000}}, r);
  });
  ASSERT_TRUE(id.ok());
  auto head = wait([&](platform::ReplyFn r) { to_closed.send(id.value()["id"], r); });
  ASSERT_FALSE(head.ok());
  EXPECT_FALSE(head.error().empty());
  EXPECT_EQ(to_closed.open_requests(), 0u);

  const std::pair<json, std::string> bad[] = {
      {json::object(),
       "invalid args `url` for command `plugin:http|fetch`: command plugin:http|fetch missing required key "
       "url"},
      {{{"url", server.origin()}, {"headers", {{"X-Evil", "a\r\nInjected: yes"}}}},
       "invalid args `headers` for command `plugin:http|fetch`: the value of X-Evil must be one line of "
       "text"},
      {{{"url", server.origin()}, {"headers", {{"Bad Name", "x"}}}},
       "invalid args `headers` for command `plugin:http|fetch`: a header name must be a token"},
      {{{"url", server.origin()}, {"method", "GET /x HTTP/1.1"}},
       "invalid args `method` for command `plugin:http|fetch`: expected an HTTP method"},
      {{{"url", server.origin()}, {"timeout", -1}},
       "invalid args `timeout` for command `plugin:http|fetch`: expected a whole number of at least 0"},
      {{{"url", server.origin()}, {"timeout", 2.5}},
       "invalid args `timeout` for command `plugin:http|fetch`: expected a whole number of at least 0"},
      {{{"url", server.origin()}, {"maxRedirections", -1}},
       "invalid args `maxRedirections` for command `plugin:http|fetch`: expected a whole number of at least "
       "0"},
      {{{"url", server.origin()}, {"body", {{"base64", "***"}}}},
       "invalid args `body` for command `plugin:http|fetch`: base64 must be base64 text"},
  };
  for (const auto& [args, text] : bad) {
    auto r = fetch(args);
    ASSERT_FALSE(r.ok()) << args;
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
