#include "assets/policy.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "config/deployment.h"
#include "util/diag.h"

namespace assets {

namespace {

Directive* find_directive(Policy& policy, std::string_view name) {
  for (auto& d : policy) {
    if (d.name == name) return &d;
  }
  policy.push_back({std::string(name), {}});
  return &policy.back();
}

void add_source(Directive& d, std::string source) {
  if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) {
    d.sources.push_back(std::move(source));
  }
}

// A directive that lists hashes or nonces loses 'unsafe-inline' in browsers; 'self' keeps the
// page's own files loading.
void ensure_self(Directive& d) {
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end()) {
    d.sources.insert(d.sources.begin(), "'self'");
  }
}

Policy make_base_policy() {
  const std::string page(kPageScheme);
  // The local-file scheme and the command channel in their scheme and loopback forms.
  const std::vector<std::string> local_files = {"asset:", "http://asset.localhost",
                                                "https://asset.localhost"};
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };

  std::vector<std::string> connect = {"ipc:", "http://ipc.localhost"};
  for (auto origin : config::kTenantOrigins) connect.emplace_back(origin);
  connect.emplace_back(config::kFontStyleOrigin);
  connect.emplace_back(config::kFontFileOrigin);
  connect.emplace_back(config::kAvatarOrigin);
  // Images the page shows from outside: attachment thumbnails come from the tenants' services and
  // avatars from the avatar origin. Hosted deployments serve both over https; a local deployment
  // serves them over loopback http, so they are named too.
  std::vector<std::string> images = {"blob:", "data:", "https:"};
  for (auto origin : config::kTenantOrigins) {
    if (origin.starts_with("http:")) images.emplace_back(origin);
  }
  images.emplace_back(config::kAvatarOrigin);

  return {
      {"default-src", with({"'self'", "customprotocol:"}, local_files)},
      {"connect-src", connect},
      {"font-src", {"'self'", "data:", std::string(config::kFontFileOrigin)}},
      {"frame-src", {"'self'", "blob:", "data:"}},
      {"img-src", with(with({"'self'"}, local_files), images)},
      {"object-src", {"'none'"}},
      {"script-src", with(with({"'self'", "'unsafe-inline'", "customprotocol:"}, local_files),
                          {page + ":", "http://" + page + ".localhost", "https://" + page + ".localhost",
                           "http://localhost:1420"})},
      {"style-src", {"'self'", "'unsafe-inline'", std::string(config::kFontStyleOrigin)}},
  };
}

}  // namespace

const Policy& base_policy() {
  static const Policy policy = make_base_policy();
  return policy;
}

std::uint64_t random_nonce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only without a usable entropy source, and randombytes then aborts on first use:
    // a nonce is never made up.
    if (sodium_init() < 0) diag::line("libsodium could not be initialised");
  });
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}

Policy policy_for_document(std::string& document, const Policy& base,
                           std::span<const std::string_view> hashes, const NonceSource& next_nonce) {
  Policy policy = base;
  if (!hashes.empty()) {
    Directive& script = *find_directive(policy, "script-src");
    for (auto h : hashes) {
      if (!h.empty()) add_source(script, std::string(h));
    }
    ensure_self(script);
  }

  // One pass over the document so that each placeholder, script or style, gets its own nonce.
  std::string out;
  out.reserve(document.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t script_at = document.find(kScriptNonceMarker, pos);
    std::size_t style_at = document.find(kStyleNonceMarker, pos);
    std::size_t at = std::min(script_at, style_at);
    if (at == std::string::npos) break;
    bool is_script = at == script_at;
    std::string nonce = std::to_string(next_nonce());
    out.append(document, pos, at - pos);
    out.append(nonce);
    pos = at + (is_script ? kScriptNonceMarker.size() : kStyleNonceMarker.size());
    Directive& d = *find_directive(policy, is_script ? "script-src" : "style-src");
    add_source(d, "'nonce-" + nonce + "'");
    ensure_self(d);
  }
  if (pos > 0) {
    out.append(document, pos, std::string::npos);
    document = std::move(out);
  }
  return policy;
}

std::string header_value(const Policy& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace assets
