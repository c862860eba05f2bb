// The test host as a child process: started, read, asked, and stopped with the test.
#include "support/host_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "json/json.h"

namespace velmora::testing {

HostProcess::HostProcess(const std::filesystem::path& home, const std::filesystem::path& ui, Options options) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_ = fork();
  // In the child only: stdout goes into the pipe, HOME and the extra variables are set, and
  // RLIMIT_AS gets equal soft and hard limits so the host cannot raise it.
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    setenv("HOME", home.c_str(), 1);
    for (const auto& e : options.env) putenv(const_cast<char*>(e.c_str()));
    if (options.address_space) {
      rlimit lim{*options.address_space, *options.address_space};
      setrlimit(RLIMIT_AS, &lim);
    }
    std::string bin = std::string(VELMORA_BINARY_DIR) + "/tests/velmora-testhost";
    // A bridge port of its own, so that hosts never compete with each other or with a
    // desktop program for the fixed one.
    execl(bin.c_str(), bin.c_str(), "--port", "0", "--bridge-port", "0", "--ui", ui.c_str(), nullptr);
    // Reached only when execl fails; _exit skips the exit handlers the child shares with the test
    // process.
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char buf[256] = {};
  // Only the first line is read, at most 255 bytes.
  if (fgets(buf, sizeof buf, f)) line_ = buf;
  fclose(f);
  std::smatch m;
  if (std::regex_match(line_, m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n"))) {
    port_ = static_cast<uint16_t>(std::stoi(m[1]));
    token_ = m[2];
  } else {
    ADD_FAILURE() << "the test host did not start: " << line_;
  }
}

HostProcess::~HostProcess() {
  // pid_ is not positive when fork failed or kill_now already reaped the host.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void HostProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  // Reset so the destructor does not signal or wait again.
  pid_ = -1;
}

std::string HostProcess::invoke(const std::string& cmd, const std::string& args_json) const {
  // A client per call, so concurrent calls share no connection; five minutes lets a long import
  // finish.
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(std::chrono::minutes(5));
  httplib::Headers auth{{"Authorization", "Bearer " + token_}};
  // cmd is encoded as a JSON string, while args_json goes in verbatim and must already be valid
  // JSON.
  std::string body = "{\"cmd\":" + json::compact(json::Value(cmd)) + ",\"args\":" + args_json + "}";
  auto r = c.Post("/invoke", auth, body, "application/json");
  // Empty only when no response came; an HTTP error status still returns its body.
  return r ? r->body : std::string();
}

long HostProcess::status_kib(const std::string& field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}

}  // namespace velmora::testing
