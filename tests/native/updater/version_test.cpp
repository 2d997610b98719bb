/*
 * Checks how version texts are parsed and ordered. The helper order parses two texts and compares
 * them, and the first test runs it over pairs in both directions. The second test lists texts that
 * must be refused, then looks at the parts of one accepted version.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace {

int order(const char* a, const char* b) {
  auto x = updater::parse_version(a);
  auto y = updater::parse_version(b);
  EXPECT_TRUE(x.ok()) << a << ": " << (x.ok() ? "" : x.error());
  EXPECT_TRUE(y.ok()) << b << ": " << (y.ok() ? "" : y.error());
  // 99 is no result that compare is expected to give, so a text that fails to parse also fails the
  // caller's comparison, in either direction.
  if (!x || !y) return 99;
  return updater::compare(*x, *y);
}

TEST(UpdaterVersion, Order) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1.0.4", "1.0.4", 0},
      {"1.0.5", "1.0.4", 1},
      {"1.0.4", "1.0.10", -1},  // numbers, not text
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"v1.0.5", "1.0.5", 0},
      {"1.0.5+build.7", "1.0.5", 0},  // build metadata takes no part
      {"1.0.5-beta", "1.0.5", -1},    // a pre-release comes before its release
      {"1.0.5-beta", "1.0.4", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers below words
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numerically
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-RC.1", "1.0.0-rc.1", -1},  // ASCII order
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign, and equal versions stay 0. An ordering that is
    // right one way round only would fail here.
    EXPECT_EQ(order(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterVersion, RefusesWhatIsNoVersion) {
  // The last text is one more than 18446744073709551615, the largest 64-bit number, which the
  // order test accepts. A number that overflows is refused and doesn't wrap around to 0.
  for (const char* text :
       {"", "1", "1.0", "1.0.4.1", "01.0.4", "1.0.04", "1.0.x", "1.0.4-", "1.0.4-beta..1", "1.0.4-01",
        "1.0.4+", "1.0.4-be ta", "-1.0.4", " 1.0.4", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(updater::parse_version(text).ok()) << text;
  }
  auto v = updater::parse_version("2.3.4-rc.1+sha.5114f85");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 2u);
  EXPECT_EQ(v->minor, 3u);
  EXPECT_EQ(v->patch, 4u);
  // The pre-release is split at its dots and its numbers are kept as text, while the build
  // metadata stays one string.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "sha.5114f85");
}

}  // namespace
