// minisign key pairs made with the minisign tool at test time, and signatures made by it.
#pragma once

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace velmora::testing {

class SigningKey {
 public:
  SigningKey();                           // fails the test when the tool fails
  std::string public_key_base64() const;  // the base64 text of the public-key file
  // The .minisig text for the file; prehashed ("ED") unless `legacy` ("Ed").
  std::string sign(const std::filesystem::path& file, bool legacy = false) const;
  // The same with this trusted comment (no single quotes) in place of the test's own.
  std::string sign_with_comment(const std::filesystem::path& file, const std::string& trusted_comment,
                                bool legacy = false) const;

 private:
  TempDir dir_;
};

std::string base64(std::string_view bytes);

}  // namespace velmora::testing
