// What the page's HTTP client may reach and what the link opener may open.
//
// URLs are compared after parsing, never by their raw text: scheme, host and port must equal one
// allowed origin's, so "https://tenant@evil.example/" or "https://tenant.example.evil/" do not
// pass for "https://tenant.example". The parser is libcurl's own, the same that later makes the
// request, so the host that was checked is the host that is contacted.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace facilities {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  long port = 0;       // explicit, the scheme's default when the text has none
  bool operator==(const Origin&) const = default;
};

// "https://host[:port]" with nothing after the authority but an optional "/".
Result<Origin> parse_origin(std::string_view text);

// The origin of an absolute http or https URL (any path); an error for anything else.
Result<Origin> origin_of(std::string_view url);

// The tenant origins of this build, parsed (they are checked when the build is configured).
const std::vector<Origin>& tenant_origins();

std::string http_scope_refusal(std::string_view url);

// Whether `url` is one of the origins or below it (any path, query or fragment): an absolute
// http or https URL without user name or password whose scheme, host and port equal an allowed
// origin's. On success, the URL as the parser normalised it, which is what the request must use;
// otherwise the refusal "url not allowed on the configured scope: {url}".
Result<std::string> check_http_scope(std::string_view url, std::span<const Origin> allowed);

// The two notification-settings addresses that the page hands to the opener.
inline constexpr std::string_view kNotificationSettingsUrls[] = {
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension",
    "x-apple.systempreferences:com.apple.preference.notifications",
};

std::string opener_refusal(std::string_view url);

// mailto: and tel: addresses, http and https URLs with a host and without a user name or
// password, and exactly the two notification-settings addresses. Schemes compare without regard
// to letter case; a URL with control characters is no URL and is refused. The page's opener
// allows what this allows; addresses that may have come from mail are judged by
// mail_link_for_desktop besides.
bool opener_allows(std::string_view url);

// The fields of a mailto: address that a link may hand to the desktop's mail program; others
// ("attach", "attachment") make some mail programs attach local files.
inline constexpr std::string_view kMailtoFields[] = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};

// A mailto: address with only the fields of kMailtoFields (names compared after percent-decoding,
// without regard to letter case), in their order, and without a fragment.
std::string mailto_for_desktop(std::string_view url);

// The one rule for every road by which an address from mail reaches the desktop's handler
// (windows a mail frame asks for, middle clicks, the context menu's "Open Link"): an http or
// https URL that opener_allows, or a mailto: address as mailto_for_desktop leaves it. Anything
// else, tel: included, is refused with the reason as the error text.
Result<std::string> mail_link_for_desktop(std::string_view url);

}  // namespace facilities
