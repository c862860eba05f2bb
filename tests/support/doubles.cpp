// The recording tools and the in-memory keychain.
#include "support/doubles.h"

namespace velmora::testing {

// Appends under mu_, so runs from several threads are all kept in the order they took the lock;
// nothing is started and run_answer is returned as is.
bool RecordingTools::run(const std::vector<std::string>& argv) {
  std::lock_guard lock(mu_);
  runs_.push_back(argv);
  return run_answer;
}

Result<void> RecordingTools::reveal(const std::filesystem::path& path) {
  std::lock_guard lock(mu_);
  reveals_.push_back(path);
  // The path is recorded before reveal_errno is checked, so a failing reveal still shows in
  // reveals().
  if (reveal_errno != 0) return fail(Error::os(reveal_errno));
  return {};
}

// Returns a copy taken under the lock, so a caller may iterate it while other threads keep
// recording.
std::vector<std::vector<std::string>> RecordingTools::runs() const {
  std::lock_guard lock(mu_);
  return runs_;
}

std::vector<std::filesystem::path> RecordingTools::reveals() const {
  std::lock_guard lock(mu_);
  return reveals_;
}

Result<std::optional<std::string>> MemoryKeychain::read() {
  std::lock_guard l(mu_);
  // Each of the three methods checks fail_all under the lock first; while it is set, store and
  // remove leave secret_ as it was, so clearing fail_all brings the earlier secret back.
  if (fail_all) return fail("Schlüsselbund nicht verfügbar: gesperrt");
  return secret_;
}

Result<void> MemoryKeychain::store(std::string_view secret) {
  std::lock_guard l(mu_);
  if (fail_all) return fail("Schlüsselbund nicht verfügbar: gesperrt");
  secret_ = std::string(secret);
  return {};
}

Result<void> MemoryKeychain::remove() {
  std::lock_guard l(mu_);
  if (fail_all) return fail("Schlüsselbund nicht verfügbar: gesperrt");
  secret_.reset();
  return {};
}

}  // namespace velmora::testing
