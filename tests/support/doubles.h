// Test doubles of the platform seams, for the tests, the test host and the benchmarks: the
// shipped program links none of them.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keychain.h"
#include "platform/system_tools.h"

namespace velmora::testing {

// Records every call and starts nothing.
class RecordingTools final : public platform::SystemTools {
 public:
  std::optional<std::string> name = "Test Machine";
  bool run_answer = true;  // what every run reports
  int reveal_errno = 0;    // when set, every reveal fails as a tool that cannot start
  std::optional<std::string> computer_name() override { return name; }
  bool run(const std::vector<std::string>& argv) override;
  Result<void> reveal(const std::filesystem::path& path) override;

  std::vector<std::vector<std::string>> runs() const;
  std::vector<std::filesystem::path> reveals() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::vector<std::string>> runs_;
  std::vector<std::filesystem::path> reveals_;
};

// Keeps the secret in the process.
class MemoryKeychain final : public platform::Keychain {
 public:
  Result<std::optional<std::string>> read() override;
  Result<void> store(std::string_view secret) override;
  Result<void> remove() override;

  std::atomic<bool> fail_all{false};  // every call fails, as a locked or absent store would

 private:
  std::mutex mu_;
  std::optional<std::string> secret_;
};

}  // namespace velmora::testing
