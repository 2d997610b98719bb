/*
 * Makes Ed25519 keys with libsodium and writes keys and signatures as minisign texts. A signature
 * text holds two signatures: one over the data or its digest, and one over that signature together
 * with the trusted comment. sign_release() builds on this by putting the version, target and
 * SHA-256 of the data into the trusted comment before signing.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "updater/minisign.h"
#include "updater/statement.h"

namespace test_support {

namespace {

std::string bytes_of(const unsigned char* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

SigningKey generate_signing_key() {
  // sodium_init() returns 1 when the library is already set up, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  SigningKey key;
  crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
  randombytes_buf(key.key_id.data(), key.key_id.size());
  return key;
}

SigningKey signing_key_from(std::string_view secret_base64, std::string_view key_id_hex) {
  SigningKey key;
  auto secret = updater::minisign::decode_base64(secret_base64);
  if (!secret || secret->size() != 64) throw std::runtime_error("not a 64-byte secret key");
  std::memcpy(key.secret_key.data(), secret->data(), 64);
  // The public half is taken from the secret key itself, so the two cannot disagree.
  crypto_sign_ed25519_sk_to_pk(key.public_key.data(), key.secret_key.data());
  if (key_id_hex.size() != 16) throw std::runtime_error("a key id is 16 hex digits");
  // Printed as a little-endian number: the last two digits are the first byte.
  for (std::size_t i = 0; i < 8; ++i) {
    // For "0123456789ABCDEF", i = 0 reads "EF" at offset 14 into the first byte and i = 7 reads
    // "01" at offset 0 into the last.
    key.key_id[i] =
        static_cast<std::uint8_t>(std::stoul(std::string(key_id_hex.substr(14 - 2 * i, 2)), nullptr, 16));
  }
  return key;
}

std::string public_key_file(const SigningKey& key) {
  // The encoded key is 42 raw bytes: a 2-byte algorithm tag, the 8-byte id and the 32-byte public
  // key.
  std::string raw = "Ed" + bytes_of(key.key_id.data(), 8) + bytes_of(key.public_key.data(), 32);
  return "untrusted comment: minisign public key " + updater::minisign::key_id_text(key.key_id) + "\n" +
         updater::minisign::encode_base64(raw) + "\n";
}

std::string public_key_setting(const SigningKey& key) {
  return updater::minisign::encode_base64(public_key_file(key));
}

std::string sign(const SigningKey& key, std::string_view data, bool prehashed,
                 std::string_view trusted_comment) {
  unsigned char signature[crypto_sign_BYTES];
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The prehashed form signs a 64-byte BLAKE2b digest in place of the data; a verifier has to
    // hash the same way, with the full length and no key.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, key.secret_key.data());
  } else {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         key.secret_key.data());
  }
  // This second signature binds the comment to the first signature, so changing either one breaks
  // it. It covers the comment text alone, without the "trusted comment: " label or the line break.
  std::string global = bytes_of(signature, sizeof signature) + std::string(trusted_comment);
  unsigned char global_signature[crypto_sign_BYTES];
  crypto_sign_detached(global_signature, nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), key.secret_key.data());
  // The tag tells a verifier whether to check against the digest or the data itself. With id and
  // signature this makes 2 + 8 + 64 = 74 bytes.
  std::string first = std::string(prehashed ? "ED" : "Ed") + bytes_of(key.key_id.data(), 8) +
                      bytes_of(signature, sizeof signature);
  return "untrusted comment: signature from minisign secret key\n" + updater::minisign::encode_base64(first) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         updater::minisign::encode_base64(bytes_of(global_signature, sizeof global_signature)) + "\n";
}

std::string sha256_hex(std::string_view data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // High half first: 0x3f gives "3f", and 32 bytes give 64 digits.
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string release_comment(std::string_view version, std::string_view data, std::string_view target) {
  return "timestamp:1765900000\t" + updater::statement_comment({std::string(version), std::string(target),
                                                                "velmora-dedi", sha256_hex(data)});
}

std::string sign_release(const SigningKey& key, std::string_view data, std::string_view version,
                         std::string_view target, bool prehashed) {
  // The same data goes into the hash in the comment and into the signature, so the statement
  // matches what is signed.
  return sign(key, data, prehashed, release_comment(version, data, target));
}

}  // namespace test_support
