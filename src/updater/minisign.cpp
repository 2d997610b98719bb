/*
 * Parses minisign keys and signatures and checks them with libsodium. Text is split into lines,
 * the base64 lines are decoded, and fixed byte ranges are copied into PublicKey and Signature;
 * parsing tests shape only and says nothing about who signed. Both verifying functions compare key
 * ids first and check the global signature last, with verify testing the file's own signature in
 * between. Decoding and verifying each call sodium_init themselves, which may be repeated without
 * harm.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace updater::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. A final line end adds no line, so "a\nb\n"
// gives two, but "a\n\n" gives "a" and an empty one, which is why the parsers drop empty lines
// from the end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Copies N bytes without looking at the length of `bytes`, so a caller must have tested the
// decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return Error{"the signature library could not start"};
  // Four characters carry three bytes; the extra three leave room when the length is not a
  // multiple of four.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // Given an end pointer, libsodium stops at the first character it cannot use and still reports
  // success, so comparing `end` with the end of the text is what rejects trailing characters.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return Error{"not base64 text"};
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Runs from the last byte to the first, high half before low half: the bytes 01 02 03 04 05 06
  // 07 08 print as "0807060504030201".
  for (std::size_t i = id.size(); i > 0; --i) {
    out += kHex[id[i - 1] >> 4];
    out += kHex[id[i - 1] & 0xF];
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Dropping the comment line brings both accepted forms down to one base64 line.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return Error{"the public key is not a minisign public key"};
  auto raw = decode_base64(lines[0]);
  // 42 is 2 + 8 + 32: the tag, the key id and the key. The copies below rely on this exact size.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
    return Error{"the public key is not a minisign Ed25519 public key"};
  }
  PublicKey key;
  copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

// There are two layers of base64: this removes the outer one around the whole file, and
// parse_public_key decodes the key line inside it.
Result<PublicKey> public_key_from_base64_file(std::string_view base64) {
  auto file = decode_base64(base64);
  if (!file) return Error{"the public key is not base64 text"};
  return parse_public_key(*file);
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) return Error{"the signature is not a minisign signature (expected four lines)"};
  if (!lines[0].starts_with(kUntrusted))
    return Error{"the signature's first line is not an untrusted comment"};
  if (!lines[2].starts_with(kTrusted)) return Error{"the signature's third line is not a trusted comment"};
  auto raw = decode_base64(lines[1]);
  // 74 is 2 + 8 + 64, which gives the offsets 0, 2 and 10 used below.
  if (!raw || raw->size() != 74) return Error{"the signature's second line is malformed"};
  Signature sig;
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED") {
    sig.prehashed = true;
  } else if (algorithm == "Ed") {
    sig.prehashed = false;
  } else {
    return Error{"the signature uses an unknown algorithm"};
  }
  copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
  // Kept exactly as it stands after the prefix, since the global signature covers these bytes;
  // trimming a space would make comment_signed fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return Error{"the signature's fourth line is malformed"};
  copy_into(sig.global_signature, *global);
  return sig;
}

namespace {

// A matching id proves nothing by itself. It lets a wrong key be reported by its id before the
// cryptographic checks decide.
Status same_key(const PublicKey& key, const Signature& sig) {
  if (sodium_init() < 0) return Error{"the signature library could not start"};
  if (sig.key_id != key.key_id) {
    return Error{"the signature was made with another key (" + key_id_text(sig.key_id) + ", expected " +
                 key_id_text(key.key_id) + ")"};
  }
  return ok_status();
}

// Rebuilds the signed message from the 64 raw signature bytes and the comment. Because the file's
// signature is part of it, a comment taken from another signature does not pass.
Status comment_signed(const PublicKey& key, const Signature& sig) {
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0) {
    return Error{"the signature's trusted comment has been altered"};
  }
  return ok_status();
}

}  // namespace

Status verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  if (Status same = same_key(key, sig); !same) return same;
  return comment_signed(key, sig);
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (Status same = same_key(key, sig); !same) return same;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked = 0;
  if (sig.prehashed) {
    // The digest must have the full 64 bytes: BLAKE2b mixes the output length into the hash, so a
    // shorter digest would be a different value and not a prefix of this one.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    checked = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return Error{"the signature does not match the file"};
  // The signature tested above covers only the file, so the trusted comment still needs its own
  // check.
  return comment_signed(key, sig);
}

}  // namespace updater::minisign
