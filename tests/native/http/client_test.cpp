/*
 * Runs one client with a 1000-byte limit against a loopback server that sends a 1001-byte body
 * framed by length header, by connection close and by chunks, and expects the same error each
 * time, while a body of exactly 1000 bytes passes.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include "http/raw_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::RawAnswer;

TEST(WatcherHttpClientTest, ABodyLongerThanTheLimitFailsTheGet) {
  constexpr std::size_t kLimit = 1000;
  const std::string at_limit(kLimit, 'a');
  const std::string over(kLimit + 1, 'b');
  test_support::RawServer server([&](const std::string& target) -> RawAnswer {
    if (target == "/at-limit") return test_support::raw_answer(200, at_limit);
    if (target == "/announced") return test_support::raw_answer(200, over);
    // No length announced: the body ends when the connection does, so only counting can stop it.
    if (target == "/unannounced") return {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + over};
    if (target == "/chunked") {
      // Chunk sizes are hexadecimal, so 3e8 is 1000 bytes and fits the limit by itself; the second
      // chunk adds one byte and makes 1001. The count has to run across chunks, since neither
      // chunk alone is too large.
      return {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("3e8\r\n") + at_limit +
              "\r\n1\r\nb\r\n0\r\n\r\n"};
    }
    return test_support::raw_answer(404, "");
  });
  auto client = http::Client::create({"test", 5000ms, kLimit}).value();

  auto ok = client->get(server.origin() + "/at-limit", {});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->body, at_limit);

  for (const char* path : {"/announced", "/unannounced", "/chunked"}) {
    auto over_limit = client->get(server.origin() + path, {});
    ASSERT_FALSE(over_limit.ok()) << path;
    EXPECT_EQ(over_limit.error(), "The response is larger than 1000 bytes, the most this client accepts")
        << path;
  }

  // The client is still good for the next request.
  auto again = client->get(server.origin() + "/at-limit", {});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->body.size(), kLimit);
}

}  // namespace
