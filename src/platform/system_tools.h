// External tools and the desktop's file manager, behind one seam: the commands that start
// tools or reveal files never depend on which tools this machine has.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

class SystemTools {
 public:
  virtual ~SystemTools() = default;
  // The computer's name as the user sees it, untrimmed: all that the naming tool printed
  // (empty when it printed nothing), or the desktop's host name where no such tool is
  // installed. None when the tool cannot be started or nothing names the machine.
  virtual std::optional<std::string> computer_name() = 0;
  // Runs a tool and waits for it, with this process's standard streams. Returns false when
  // the tool could not be started or failed; callers that ignore exit statuses ignore it.
  virtual bool run(const std::vector<std::string>& argv) = 0;
  // Shows the file selected in the file manager. Fails with the system's text only when no
  // tool for it could be started; what a started tool reports is not looked at.
  virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

class LinuxTools final : public SystemTools {
 public:
  std::optional<std::string> computer_name() override;
  bool run(const std::vector<std::string>& argv) override;
  Result<void> reveal(const std::filesystem::path& path) override;
};

// Finds an executable on PATH; empty when absent.
std::filesystem::path find_on_path(const std::string& name);

}  // namespace velmora::platform
