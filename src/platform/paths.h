// Where the user's folders are. The library store asks for the home folder through this
// seam so that tests can point it at a temporary folder (through HOME).
#pragma once

#include <filesystem>
#include <optional>

namespace velmora::platform {

class Paths {
 public:
  virtual ~Paths() = default;
  // HOME when set and not empty, else the user record's home folder; none when neither.
  virtual std::optional<std::filesystem::path> home() const = 0;
  // Where desktop applications are installed (absent on Linux: nothing is found there).
  virtual std::filesystem::path applications() const = 0;
};

// The running system's folders.
class SystemPaths final : public Paths {
 public:
  std::optional<std::filesystem::path> home() const override;
  std::filesystem::path applications() const override;
};

}  // namespace velmora::platform
