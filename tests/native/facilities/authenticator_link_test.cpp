// "Open in authenticator app": exactly otpauth: set-up links, through their own operation only.
#include "facilities/authenticator_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "facilities/facilities.h"
#include "facilities/scope.h"
#include "platform/fake/fake_app.h"

namespace {

using nlohmann::json;

const std::string kLink = "otpauth://totp/Corvane:ada%40corvane.test?secret=JBSWY3DPEHPK3PXP&issuer=Corvane";

TEST(AuthenticatorLink, ExactlyOtpauthSetUpLinks) {
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {kLink, true},
      {"otpauth://hotp/Corvane:ada?secret=JBSWY3DPEHPK3PXP&counter=1", true},
      {"OTPAUTH://totp/Corvane:ada?secret=JBSWY3DPEHPK3PXP", true},
      {"otpauth://steam/Corvane:ada?secret=JBSWY3DPEHPK3PXP", false},
      {"otpauth:totp/Corvane:ada?secret=X", false},
      {"otpauth://user@totp/Corvane:ada?secret=X", false},
      {"otpauth://totp:8080/Corvane:ada?secret=X", false},
      {"otpauth://totp/Corvane:ada?secret=X\n", false},
      {"otpauth://totp/" + std::string(5000, 'a'), false},
      {"https://corvane.ge/", false},
      {"mailto:ada@corvane.test", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(facilities::authenticator_link_allowed(c.url), c.allowed) << c.url;
  // The opener's general rule, which mail's links go through, admits none of them.
  EXPECT_FALSE(facilities::opener_allows(kLink));
}

class AuthenticatorLinkOpening : public ::testing::Test {
 protected:
  platform::CommandReply call(std::string_view name, const json& args) {
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto future = promise->get_future();
    shell.invoke(app, name, args.dump(), [promise](platform::CommandReply r) { promise->set_value(r); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
      return Error{"never answered"};
    return future.get();
  }

  std::shared_ptr<platform::fake::FakeApp> fake = std::make_shared<platform::fake::FakeApp>();
  platform::App app = fake;
  facilities::Facilities shell{facilities::Options{}};
};

TEST_F(AuthenticatorLinkOpening, TheDesktopsHandlerGetsItAndItsAbsenceIsSaid) {
  // No handler for otpauth: on this desktop: said plainly, without the address.
  auto none = call("plugin:opener|open_authenticator_link", {{"url", kLink}});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), facilities::kNoAuthenticatorApp);

  fake->set_uri_handlers({"otpauth"});
  auto opened = call("plugin:opener|open_authenticator_link", {{"url", kLink}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(fake->opened_uris(), std::vector<std::string>{kLink});

  // Anything else is refused by it, and the general opener still refuses otpauth:.
  auto web = call("plugin:opener|open_authenticator_link", {{"url", "https://corvane.ge/"}});
  ASSERT_FALSE(web.ok());
  EXPECT_EQ(web.error(), facilities::kNotAnAuthenticatorLink);
  auto general = call("plugin:opener|open_url", {{"url", kLink}});
  ASSERT_FALSE(general.ok());
  EXPECT_EQ(general.error(), "Not allowed to open url " + kLink);
  EXPECT_EQ(fake->opened_uris().size(), 1u);
}

}  // namespace
