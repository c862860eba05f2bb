// The keychain seam: one secret (the account's sign-in token) kept by the desktop's secret
// store. The Secret Service implementation (libsecret) keeps it in the user's default
// collection as one generic password item.
//
// At most one item exists: `store` replaces it, `remove` deletes it and treats a missing
// item as success. Failures carry a one-line text for the command that asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::platform {

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The stored secret; none when there is no item.
  virtual Result<std::optional<std::string>> read() = 0;
  virtual Result<void> store(std::string_view secret) = 0;
  virtual Result<void> remove() = 0;
};

// The item of attribute service "cloud.velmora.app", account "sign-in-token", reached over
// D-Bus with libsecret's synchronous calls (safe on any worker thread).
class SecretServiceKeychain final : public Keychain {
 public:
  Result<std::optional<std::string>> read() override;
  Result<void> store(std::string_view secret) override;
  Result<void> remove() override;
};

}  // namespace velmora::platform
