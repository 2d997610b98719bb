// Detached minisign signatures, checked with libsodium.
//
// A public key file is two lines: "untrusted comment: ..." and the base64 of
// "Ed" | key id (8 bytes) | Ed25519 public key (32 bytes).
// A signature file is four lines:
//   untrusted comment: <text>
//   base64 of  algorithm (2 bytes) | key id (8 bytes) | Ed25519 signature (64 bytes)
//   trusted comment: <text>
//   base64 of  Ed25519 signature (64 bytes) of the first signature followed by the trusted text
// The algorithm is "ED" for a signature of the file's BLAKE2b-512 hash (what minisign writes by
// default) or "Ed" for the legacy signature of the file itself. The last line binds the trusted
// comment to the signature, so the comment cannot be changed without the key either.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as minisign writes it: the whole file, or its base64 line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The key as the deployment configuration stores it: the base64 of the whole file.
Result<PublicKey> public_key_from_base64_file(std::string_view base64);

// A .minisig file's text (LF or CRLF line ends, a final line end or not).
Result<Signature> parse_signature(std::string_view text);

// Whether `data` is what `key` signed, trusted comment included. Errors say which check failed.
Status verify(const PublicKey& key, const Signature& signature, std::string_view data);

// Whether the trusted comment is as `key` signed it (the global signature), which needs only the
// signature, not the file: what a release states can be checked before it is downloaded.
Status verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// Standard base64 (with padding); nullopt-like error for anything else.
Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace updater::minisign
