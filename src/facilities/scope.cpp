/*
 * Judges addresses for two destinations. For the HTTP client, parse has libcurl split the URL, and
 * the resulting scheme, host and port are compared with a list of allowed origins. For the
 * desktop's handler, opener_allows decides with GLib's parser, and mail_link_for_desktop puts a
 * narrower rule in front of it that also rebuilds mailto: addresses. The only lasting state is the
 * list of tenant origins, built once.
 */
#include "facilities/scope.h"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include "config/deployment.h"

namespace facilities {

namespace {

// Changes only A to Z, whatever the locale, so other bytes of a host or field name compare exactly
// as they came.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// A component that is absent and one that cannot be read both give nullopt. libcurl allocates the
// text, so it is copied and then released with curl_free.
std::optional<std::string> part(CURLU* h, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(h, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool has_control_characters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

struct Parsed {
  Url handle;
  Origin origin;
  bool has_credentials = false;
};

std::optional<Parsed> parse(std::string_view text) {
  // This has to come before c_str() below: libcurl would stop reading at a NUL byte, and the rest
  // of the text would go unjudged.
  if (has_control_characters(text)) return std::nullopt;
  Url h(curl_url());
  if (!h) return std::nullopt;
  // No flags: an absolute URL of a scheme libcurl speaks, no guessing a scheme, no spaces.
  if (curl_url_set(h.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(h.get(), CURLUPART_SCHEME);
  auto host = part(h.get(), CURLUPART_HOST);
  auto port = part(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  Parsed p;
  p.origin.scheme = lower(*scheme);
  if (p.origin.scheme != "http" && p.origin.scheme != "https") return std::nullopt;
  p.origin.host = lower(*host);
  p.origin.port = std::strtol(port->c_str(), nullptr, 10);
  // Recorded here and not refused, because the callers differ: parse_origin and check_http_scope
  // turn such a URL down, origin_of accepts it.
  p.has_credentials = part(h.get(), CURLUPART_USER).has_value() ||
                      part(h.get(), CURLUPART_PASSWORD).has_value() ||
                      part(h.get(), CURLUPART_OPTIONS).has_value();
  p.handle = std::move(h);
  return p;
}

}  // namespace

Result<Origin> parse_origin(std::string_view text) {
  auto p = parse(text);
  if (!p || p->has_credentials) return Error{"not an origin: " + std::string(text)};
  auto path = part(p->handle.get(), CURLUPART_PATH);
  // libcurl reports "/" as the path of a URL that has none, so a bare origin and one with a
  // closing slash both pass.
  if ((path && *path != "/") || part(p->handle.get(), CURLUPART_QUERY) ||
      part(p->handle.get(), CURLUPART_FRAGMENT)) {
    return Error{"not an origin: " + std::string(text)};
  }
  return p->origin;
}

Result<Origin> origin_of(std::string_view url) {
  auto p = parse(url);
  if (!p) return Error{"not an http or https URL: " + std::string(url)};
  return p->origin;
}

const std::vector<Origin>& tenant_origins() {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program ends, so callers may hold the reference. An entry that does not parse is left out
  // without a message.
  static const std::vector<Origin> origins = [] {
    std::vector<Origin> out;
    for (auto text : config::kTenantOrigins) {
      auto origin = parse_origin(text);
      if (origin) out.push_back(*origin);
    }
    return out;
  }();
  return origins;
}

std::string http_scope_refusal(std::string_view url) {
  return "url not allowed on the configured scope: " + std::string(url);
}

Result<std::string> check_http_scope(std::string_view url, std::span<const Origin> allowed) {
  auto p = parse(url);
  // Unparsable text, credentials and a foreign origin all get the same refusal. An empty `allowed`
  // refuses every URL.
  if (!p || p->has_credentials || std::find(allowed.begin(), allowed.end(), p->origin) == allowed.end()) {
    return Error{http_scope_refusal(url)};
  }
  auto normalised = part(p->handle.get(), CURLUPART_URL);
  if (!normalised) return Error{http_scope_refusal(url)};
  return *normalised;
}

std::string opener_refusal(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

bool opener_allows(std::string_view url) {
  if (has_control_characters(url)) return false;
  // Compared byte for byte and ahead of the scheme test, which would turn these addresses down.
  for (auto exact : kNotificationSettingsUrls) {
    if (url == exact) return true;
  }
  // GLib's parser, as the desktop's handler lookup reads the address with it too.
  GUri* parsed = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return false;
  // The scheme is copied because it is still needed after g_uri_unref. `host` points into the
  // parsed address, so `web` must be worked out before that call.
  const std::string scheme = g_uri_get_scheme(parsed);  // always lower case
  const char* host = g_uri_get_host(parsed);
  // A user name before the host ("https://bank.example@evil.example/") only dresses one site up
  // as another.
  const bool web = (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0' &&
                   g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return web || scheme == "mailto" || scheme == "tel";
}

namespace {

std::string scheme_of(std::string_view url) {
  std::size_t colon = url.find(':');
  // Besides having no scheme to return, a colon at the start would leave scheme[0] below without a
  // character.
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme = lower(std::string(url.substr(0, colon)));
  // The character test rejects a colon that belongs to a later part: "a.example/x:y" gives "", as
  // '/' cannot be in a scheme. "localhost:80" does give "localhost", which mail_link_for_desktop
  // then refuses as an unknown scheme.
  const bool valid = std::isalpha(static_cast<unsigned char>(scheme[0])) != 0 &&
                     std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
                       return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
                     });
  return valid ? scheme : "";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field's name, percent-decoded and in lower case; nullopt when it is not decodable.
std::optional<std::string> field_name(std::string_view field) {
  // A field without '=' counts as a name in full, since substr takes everything when find returns
  // npos.
  std::string_view name = field.substr(0, field.find('='));
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      out.push_back(name[i]);
      continue;
    }
    // Both digits must lie inside the name: "a%4" has size 3 and its '%' at 1, so 1 + 2 >= 3 ends
    // it as undecodable.
    if (i + 2 >= name.size()) return std::nullopt;
    int hi = hex_digit(name[i + 1]);
    int lo = hex_digit(name[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%61ttach" the digits 6 and 1 give 6 * 16 + 1 = 97, 'a', so the name is "attach".
    // Decoding happens once: "%2561" becomes "%61" and stays so.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return lower(out);
}

}  // namespace

std::string mailto_for_desktop(std::string_view url) {
  // The fragment goes first; otherwise it would travel on as the end of the last field's value.
  url = url.substr(0, url.find('#'));
  std::size_t q = url.find('?');
  if (q == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, q));
  std::string_view query = url.substr(q + 1);
  bool first = true;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view field = query.substr(0, amp);
    auto name = field_name(field);
    // Undecodable and empty names are dropped like unlisted ones.
    const bool kept = name && std::find(std::begin(kMailtoFields), std::end(kMailtoFields), *name) !=
                                  std::end(kMailtoFields);
    if (kept) {
      // The separator follows what was kept, not what was read: "?attach=x&Subject=Hi&cc=c"
      // becomes "?Subject=Hi&cc=c". The field goes out in its original spelling; the decoded name
      // serves only the comparison.
      out += first ? "?" : "&";
      out += field;
      first = false;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

Result<std::string> mail_link_for_desktop(std::string_view url) {
  // Needed here although opener_allows checks it too, because the mailto: branch returns without
  // calling that function.
  if (has_control_characters(url)) return Error{"an address with control characters"};
  const std::string scheme = scheme_of(url);
  if (scheme == "mailto") return mailto_for_desktop(url);
  // This also stops tel: and the notification-settings addresses, which opener_allows would let
  // through.
  if (scheme != "http" && scheme != "https") {
    return Error{"links from mail open only web and mail addresses, not " +
                 (scheme.empty() ? std::string("this address") : scheme + ":")};
  }
  if (!opener_allows(url)) return Error{"not a web address the desktop may open"};
  return std::string(url);
}

}  // namespace facilities
