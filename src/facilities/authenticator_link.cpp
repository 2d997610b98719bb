#include "facilities/authenticator_link.h"

#include <glib.h>

#include <algorithm>
#include <string>

namespace facilities {

namespace {

constexpr std::size_t kMaxLength = 4096;

}  // namespace

bool authenticator_link_allowed(std::string_view url) {
  if (url.empty() || url.size() > kMaxLength) return false;
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return false;
  GUri* parsed = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(parsed);  // always lower case
  const char* host = g_uri_get_host(parsed);
  const std::string kind = host != nullptr ? host : "";
  const bool allowed = scheme == "otpauth" && (kind == "totp" || kind == "hotp") &&
                       g_uri_get_userinfo(parsed) == nullptr && g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return allowed;
}

}  // namespace facilities
