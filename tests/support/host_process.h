// velmora-testhost run as a child process on a home folder of the test's choosing, so that
// a test sees the real core as a separate process: its own memory figures, its own limits.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

class HostProcess {
 public:
  struct Options {
    std::optional<rlim_t> address_space;  // RLIMIT_AS of the child, in bytes
    std::vector<std::string> env;         // extra NAME=VALUE entries
  };
  // Starts the host and waits for its one line; fails the test when it does not come.
  HostProcess(const std::filesystem::path& home, const std::filesystem::path& ui, Options options);
  HostProcess(const std::filesystem::path& home, const std::filesystem::path& ui) : HostProcess(home, ui, Options{}) {}
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // "testhost http://127.0.0.1:PORT TOKEN\n", as printed.
  const std::string& line() const { return line_; }
  uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }

  // POST /invoke {"cmd", "args"}: the body of the answer ({"ok":…} or {"error":…}), or
  // empty when no answer came. Safe to call from several threads at once.
  std::string invoke(const std::string& cmd, const std::string& args_json = "{}") const;

  // A line of /proc/PID/status in KiB ("VmHWM", "VmRSS"); -1 when absent.
  long status_kib(const std::string& field) const;

  // Ends the host at once (SIGKILL), as a crash or a power cut would, and waits for it.
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::string line_, token_;
  uint16_t port_ = 0;
};

}  // namespace velmora::testing
