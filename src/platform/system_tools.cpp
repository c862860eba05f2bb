// Linux implementation of the tool seam: tools started with posix_spawnp and waited for
// (the naming tool's output read through a pipe, up to a cap), the file manager reached over D-Bus
// (FileManager1.ShowItems), xdg-open as a fallback.
#include "platform/system_tools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "platform/file_io.h"

extern char** environ;

namespace velmora::platform {
namespace {

// Destroys a set of spawn file actions on every way out.
using SpawnActions = std::unique_ptr<posix_spawn_file_actions_t, int (*)(posix_spawn_file_actions_t*)>;

// Starts argv (its program looked up on PATH) with the file actions `arrange` adds, and
// sets `pid`: 0, or the error that kept it from starting.
int start(const std::vector<std::string>& argv, const std::function<void(posix_spawn_file_actions_t*)>& arrange,
          pid_t& pid) {
  if (argv.empty()) return EINVAL;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  SpawnActions guard(&actions, posix_spawn_file_actions_destroy);
  arrange(&actions);
  return posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
}

// Waits for a started child to end: its wait status.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs argv and waits: the exit status, or the error that kept it from starting.
struct Spawned {
  int start_error = 0;
  bool ok = false;  // exited with status 0
};

Spawned spawn(const std::vector<std::string>& argv, bool quiet) {
  pid_t pid = -1;
  int rc = start(
      argv,
      [quiet](posix_spawn_file_actions_t* actions) {
        if (!quiet) return;
        posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
      },
      pid);
  if (rc != 0) return {rc, false};
  int status = wait_for(pid);
  return {0, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Runs argv and takes its standard output (at most kOutputCap bytes; a tool that prints
// more is not read further), its standard error silenced; none when it cannot be started.
// The exit status is not looked at.
constexpr size_t kOutputCap = 64 * 1024;

std::optional<std::string> output_of(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  pid_t pid = -1;
  int rc = start(
      argv,
      [&](posix_spawn_file_actions_t* actions) {
        posix_spawn_file_actions_adddup2(actions, write_end.get(), 1);
        posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
      },
      pid);
  write_end.reset();
  if (rc != 0) return std::nullopt;
  std::string out;
  char buf[4096];
  while (out.size() < kOutputCap) {
    auto n = read_some(read_end.get(), buf, std::min(sizeof buf, kOutputCap - out.size()));
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  read_end.reset();  // a tool still printing ends on its broken pipe
  (void)wait_for(pid);
  return out;
}

bool spawn_and_wait(const std::vector<std::string>& argv, bool quiet) { return spawn(argv, quiet).ok; }

std::string file_uri(const std::filesystem::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::filesystem::path find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    auto candidate = std::filesystem::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::optional<std::string> LinuxTools::computer_name() {
  // The same order a user would look in: the tool that names the machine, the desktop's
  // pretty host name, then the kernel's host name.
  if (!find_on_path("scutil").empty()) return output_of({"scutil", "--get", "ComputerName"});
  std::ifstream info("/etc/machine-info");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("PRETTY_HOSTNAME=", 0) == 0) {
      std::string v = line.substr(16);
      if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
      if (!v.empty()) return v;
    }
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && host[0]) return std::string(host);
  return std::nullopt;
}

bool LinuxTools::run(const std::vector<std::string>& argv) {
  if (argv.empty() || find_on_path(argv[0]).empty()) return false;
  return spawn_and_wait(argv, false);
}

Result<void> LinuxTools::reveal(const std::filesystem::path& path) {
  if (!find_on_path("dbus-send").empty() &&
      spawn_and_wait({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + file_uri(path), "string:"},
                     true))
    return {};
  Spawned opened = spawn({"xdg-open", path.parent_path().string()}, true);
  if (opened.start_error != 0) return fail(Error::os(opened.start_error));
  return {};
}

}  // namespace velmora::platform
