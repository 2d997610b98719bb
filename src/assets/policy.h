// The content security policy of the page's HTML answers: the fixed directives, the hashes that
// the packer computed, and fresh nonces for the document's nonce placeholders.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// The shell's schemes as the policy names them. The page is served from velmora://localhost;
// the local-file and command-channel names are the shell's reserved names for those roles.
inline constexpr std::string_view kPageScheme = "velmora";
inline constexpr std::string_view kPageOrigin = "velmora://localhost";

// Marker texts that the page's documents put in the nonce attributes of their script and style
// elements; every occurrence is replaced by its own nonce when the document is served.
inline constexpr std::string_view kScriptNonceMarker = "__VELMORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceMarker = "__VELMORA_STYLE_NONCE__";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};
using Policy = std::vector<Directive>;

// The directives every HTML answer starts from, for this build's deployment, in sending order.
const Policy& base_policy();

// Random 64-bit numbers for nonces.
using NonceSource = std::function<std::uint64_t()>;
// Cryptographically random (libsodium).
std::uint64_t random_nonce();

// Replaces every nonce placeholder in `document` by a fresh nonce and returns the policy for
// this answer: `base` with the hashes and the nonces added, and 'self' wherever either went.
Policy policy_for_document(std::string& document, const Policy& base,
                           std::span<const std::string_view> hashes,
                           const NonceSource& next_nonce = random_nonce);

// "name source source; name source" — the header's value.
std::string header_value(const Policy& policy);

}  // namespace assets
