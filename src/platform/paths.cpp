// Home folder from HOME, else from the password database.
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmora::platform {

std::optional<std::filesystem::path> SystemPaths::home() const {
  // A HOME that is set but empty falls through to the password database instead of giving an empty
  // path.
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
  // sysconf returns -1 when it has no suggestion, and 16384 bytes is used then. If the buffer is
  // too small, getpwuid_r fails and the answer is none.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A missing user entry (found is null) or an empty home field gives none.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

// A fixed path, returned without checking whether it exists.
std::filesystem::path SystemPaths::applications() const { return "/Applications"; }

}  // namespace velmora::platform
