// Verification of minisign signatures with libsodium: Ed25519 over the file ("Ed") or over
// its BLAKE2b-512 digest ("ED", the prehashed form), plus the global signature that binds
// the trusted comment to the file's signature. Nothing here trusts the untrusted comment.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::updater::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key from the base64 text of a minisign public-key file (a comment line and a key
// line), as the build configures it.
Result<PublicKey> parse_public_key(std::string_view configured);

// Verifies the file open at `fd`, read from its current offset to its end, against the
// text of a .minisig file. Fails unless the signature was made by `key`, covers exactly
// these bytes, and its trusted comment is intact. A prehashed signature streams the file
// through BLAKE2b; a legacy one needs the whole file in memory and is accepted only up to
// kLegacyCap bytes.
inline constexpr size_t kLegacyCap = size_t{16} << 20;
Result<void> verify_file(const PublicKey& key, std::string_view signature_file, int fd);

// The trusted comment of a .minisig text, once the global signature shows that `key`
// signed it together with the file's signature (the file itself is not looked at).
Result<std::string> trusted_comment(const PublicKey& key, std::string_view signature_file);

// Standard base64 with padding; none when the text is not base64.
Result<std::string> base64_decode(std::string_view text);

}  // namespace velmora::updater::minisign
