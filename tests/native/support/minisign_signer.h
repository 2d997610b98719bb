// Signing as minisign does, for the updater's tests: key pairs made with libsodium, public key
// files and .minisig texts in both the prehashed ("ED") and the legacy ("Ed") form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};  // libsodium's form: seed, then the public key
};

// A fresh key pair with a random key id.
SigningKey generate_signing_key();
// The key from a 64-byte libsodium secret key in base64 and its id as minisign prints it.
SigningKey signing_key_from(std::string_view secret_base64, std::string_view key_id_hex);

// The public key file ("untrusted comment: ...\n" + base64 line), and the base64 of that file as
// the deployment configuration stores it.
std::string public_key_file(const SigningKey& key);
std::string public_key_setting(const SigningKey& key);

// The .minisig text of `data`.
std::string sign(const SigningKey& key, std::string_view data, bool prehashed = true,
                 std::string_view trusted_comment = "timestamp:1765900000\tfile:velmora-dedi");

// The trusted comment that states a release of `data` at `version` for `target`, as the maker's
// signing tool writes it.
std::string release_comment(std::string_view version, std::string_view data,
                            std::string_view target = "linux-x86_64");
// The .minisig text of a release: `data` signed with that statement.
std::string sign_release(const SigningKey& key, std::string_view data, std::string_view version,
                         std::string_view target = "linux-x86_64", bool prehashed = true);

// Lower-case hex SHA-256 of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace test_support
