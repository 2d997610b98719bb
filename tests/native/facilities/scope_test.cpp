#include "facilities/scope.h"

#include <gtest/gtest.h>

#include "config/deployment.h"

namespace {

using facilities::check_http_scope;
using facilities::Origin;

std::vector<Origin> origins(std::initializer_list<const char*> texts) {
  std::vector<Origin> out;
  for (const char* t : texts) {
    auto o = facilities::parse_origin(t);
    EXPECT_TRUE(o.ok()) << t;
    if (o) out.push_back(*o);
  }
  return out;
}

TEST(HttpScopeTest, OnlyTheTenantOriginsAndWhatIsBelowThemPass) {
  const auto allowed = origins({"https://corvane.ge", "https://dedi.corvane.ge"});
  struct Case {
    const char* url;
    const char* sent;  // what the request uses; nullptr: refused
  };
  const Case cases[] = {
      {"https://corvane.ge/api/dedi/folders", "https://corvane.ge/api/dedi/folders"},
      {"https://corvane.ge", "https://corvane.ge/"},
      {"https://dedi.corvane.ge/api/mobile/auth/login?x=1",
       "https://dedi.corvane.ge/api/mobile/auth/login?x=1"},
      {"https://corvane.ge:443/api/dedi/folders", "https://corvane.ge:443/api/dedi/folders"},
      // Letter case of scheme and host does not matter for an allowed origin...
      {"HTTPS://CORVANE.GE/api/dedi/folders", "https://CORVANE.GE/api/dedi/folders"},
      // ...and an escaped letter in the host is that letter.
      {"https://corvane%2Ege/api", "https://corvane.ge/api"},
      // Another host, the tenant over plain http, another port.
      {"https://evil.example/api/dedi/folders", nullptr},
      {"http://corvane.ge/api/dedi/folders", nullptr},
      {"https://corvane.ge:8443/api/dedi/folders", nullptr},
      // Look-alikes that raw prefix matching would let through.
      {"https://corvane.ge@evil.example/", nullptr},
      {"https://corvane.ge.evil/", nullptr},
      {"https://corvane.gee/", nullptr},
      {"https://corvane.ge%2F@evil.example/", nullptr},
      {"https://evil.example\\@corvane.ge/", nullptr},
      {"https://evil.example#@corvane.ge/", nullptr},
      {"https://EVIL.example/", nullptr},
      {"https://%65vil.example/", nullptr},
      {"https://evil%2Eexample/", nullptr},
      // Credentials, a trailing dot, no scheme, other schemes, broken text.
      {"https://user@corvane.ge/", nullptr},
      {"https://user:secret@corvane.ge/", nullptr},
      {"https://corvane.ge./api", nullptr},
      {"//corvane.ge/api", nullptr},
      {"/api/dedi/folders", nullptr},
      {"corvane.ge/api", nullptr},
      {"ftp://corvane.ge/", nullptr},
      {"https://corvane.ge\n.evil/", nullptr},
      {"https://corvane.ge/a b", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto result = check_http_scope(c.url, allowed);
    if (c.sent != nullptr) {
      ASSERT_TRUE(result.ok()) << c.url << ": " << result.error();
      EXPECT_EQ(*result, c.sent) << c.url;
    } else {
      ASSERT_FALSE(result.ok()) << c.url << " passed as " << *result;
      EXPECT_EQ(result.error(), std::string("url not allowed on the configured scope: ") + c.url);
    }
  }
}

TEST(HttpScopeTest, TheBuildsTenantOriginsAreTheScope) {
  const auto& tenants = facilities::tenant_origins();
  ASSERT_EQ(tenants.size(), config::kTenantOrigins.size());
  for (auto origin : config::kTenantOrigins) {
    std::string url = std::string(origin) + "/api/dedi/folders";
    EXPECT_TRUE(check_http_scope(url, tenants).ok()) << url;
  }
  // The local build's tenants are loopback ports: a port next to them is not one of them.
  if (std::string_view(config::kTenantOrigins[0]).starts_with("http://127.0.0.1:")) {
    EXPECT_FALSE(check_http_scope("http://127.0.0.1:8799/api/dedi/folders", tenants).ok());
    EXPECT_FALSE(check_http_scope("http://localhost:8787/api/dedi/folders", tenants).ok());
  } else {
    for (auto origin : config::kTenantOrigins) EXPECT_TRUE(origin.starts_with("https://")) << origin;
  }
}

TEST(HttpScopeTest, OriginsAreSchemeHostAndPortOnly) {
  auto o = facilities::parse_origin("HTTPS://Corvane.GE");
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(*o, (Origin{"https", "corvane.ge", 443}));
  EXPECT_EQ(*facilities::parse_origin("http://127.0.0.1:8787/"), (Origin{"http", "127.0.0.1", 8787}));
  for (const char* bad : {"https://corvane.ge/api", "https://corvane.ge?x", "https://u@corvane.ge",
                          "corvane.ge", "file:///tmp"}) {
    EXPECT_FALSE(facilities::parse_origin(bad).ok()) << bad;
  }
}

TEST(OpenerScopeTest, MailPhoneWebAndTheTwoNotificationSettingsAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"mailto:ada@corvane.test", true},
      {"mailto:ada@corvane.test?subject=Hello%20there", true},
      {"MAILTO:ada@corvane.test", true},
      {"tel:+995555123456", true},
      {"https://corvane.ge/help", true},
      {"http://example.com/", true},
      {"HTTPS://example.com/", true},
      {"x-apple.systempreferences:com.apple.Notifications-Settings.extension", true},
      {"x-apple.systempreferences:com.apple.preference.notifications", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"x-apple.systempreferences:com.apple.preference.security", false},
      {"x-apple.systempreferences:com.apple.preference.notifications?Privacy", false},
      {"ms-settings:notifications", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<p>x</p>", false},
      {"smb://server/share", false},
      {"https:example.com", false},
      {"https://corvane.ge@evil.example/login", false},
      {"https://user:secret@example.com/", false},
      {"HTTPS://:x@example.com/", false},
      {"https:///no-host", false},
      {"TEL:+995555123456", true},
      {"velmora://localhost/inbox", false},
      {"about:blank", false},
      {"https://example.com/\n", false},
      {"mailto", false},
      {":mailto:x", false},
      {"", false},
  };
  for (auto [url, allowed] : cases) EXPECT_EQ(facilities::opener_allows(url), allowed) << url;
  EXPECT_EQ(facilities::opener_refusal("file:///etc/passwd"), "Not allowed to open url file:///etc/passwd");
}

TEST(MailLinkTest, WebAndMailAddressesOnlyAndMailProgramsGetOnlyTheMailFields) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"HTTP://example.com/", "HTTP://example.com/"},
      {"mailto:ada@corvane.test", "mailto:ada@corvane.test"},
      {"mailto:ada@corvane.test?subject=Hi&body=Yo&cc=b@x.test&bcc=c@x.test&in-reply-to=%3Cm%3E&to=d@x.test",
       "mailto:ada@corvane.test?subject=Hi&body=Yo&cc=b@x.test&bcc=c@x.test&in-reply-to=%3Cm%3E&to=d@x.test"},
      {"MAILTO:ada@corvane.test?SUBJECT=Hi", "MAILTO:ada@corvane.test?SUBJECT=Hi"},
      {"mailto:ada@corvane.test?attach=/etc/passwd", "mailto:ada@corvane.test"},
      {"mailto:?to=ada@corvane.test&attach=file:///home/ada/.ssh/id_rsa&subject=Hi",
       "mailto:?to=ada@corvane.test&subject=Hi"},
      {"mailto:ada@corvane.test?%61ttach=/etc/passwd&body=x", "mailto:ada@corvane.test?body=x"},
      {"mailto:ada@corvane.test?attachment=/a&x-unknown=1", "mailto:ada@corvane.test"},
      {"mailto:ada@corvane.test?subject=Hi#attach=/etc/passwd", "mailto:ada@corvane.test?subject=Hi"},
      {"mailto:ada@corvane.test?%zzsubject=x&subject=Hi", "mailto:ada@corvane.test?subject=Hi"},
      {"mailto:ada@corvane.test?&subject=Hi&", "mailto:ada@corvane.test?subject=Hi"},
  };
  for (auto [url, expected] : cases) {
    auto address = facilities::mail_link_for_desktop(url);
    ASSERT_TRUE(address.ok()) << url << ": " << address.error();
    EXPECT_EQ(*address, expected) << url;
  }
  for (const char* refused :
       {"tel:+995555123456", "TEL:+995555123456", "sms:+995555123456", "file:///etc/passwd",
        "javascript:alert(1)", "velmora://localhost/inbox", "about:blank", "data:text/html,x",
        "x-apple.systempreferences:com.apple.preference.notifications", "https://corvane.ge@evil.example/",
        "https:///no-host", "https://example.com/\n", "mailto:a@b.test\r\nattach=x", "/inbox", ""}) {
    EXPECT_FALSE(facilities::mail_link_for_desktop(refused).ok()) << refused;
  }
}

}  // namespace
