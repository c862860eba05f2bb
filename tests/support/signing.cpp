/*
 * Wraps the minisign command-line tool for tests. Constructing a SigningKey generates a key pair
 * into its own temporary folder. Signing reads the secret key from that folder and returns the
 * text of a fresh signature file. base64 encodes bytes with libsodium's original, padded alphabet.
 */
#include "support/signing.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "support/fake_service.h"

namespace velmora::testing {

SigningKey::SigningKey() {
  auto d = dir_.path().string();
  if (!run_tool("minisign -G -W -f -p '" + d + "/key.pub' -s '" + d + "/key.sec'"))
    ADD_FAILURE() << "minisign -G failed";
}

std::string SigningKey::public_key_base64() const { return base64(read_file(dir_ / "key.pub")); }

std::string SigningKey::sign(const std::filesystem::path& file, bool legacy) const {
  return sign_with_comment(file, "velmora test release", legacy);
}

std::string SigningKey::sign_with_comment(const std::filesystem::path& file, const std::string& trusted_comment,
                                          bool legacy) const {
  auto sig = dir_ / "out.minisig";
  // Removing the previous signature first means a failed run cannot hand back an earlier
  // signature, since read_file then finds no file.
  std::filesystem::remove(sig);
  if (!run_tool("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + (dir_ / "key.sec").string() + "' -m '" +
                file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "'"))
    ADD_FAILURE() << "minisign -S failed";
  return read_file(sig);
}

std::string base64(std::string_view bytes) {
  if (sodium_init() < 0) return {};
  // sodium_base64_ENCODED_LEN counts the terminating NUL: 3 input bytes give 4 characters plus 1,
  // so 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace velmora::testing
