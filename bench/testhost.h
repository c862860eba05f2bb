// The test host as the benchmarks meet it: a process of its own on a home folder of the
// benchmark's choosing, asked through POST /invoke as the page would ask, and timed from
// outside. Header only, since every bench/*.cpp is a program of its own.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace velmora::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Min, median and max of a set of rounds.
struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  const size_t n = v.size();
  return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

inline std::string shown(const Spread& s, double unit = 1, const char* suffix = "s") {
  return fmt::format("{:.3f}/{:.3f}/{:.3f} {}", s.min * unit, s.median * unit, s.max * unit, suffix);
}

// Runs a shell command with its output discarded; its wall time in seconds, or -1 when it
// fails.
inline double time_shell(const std::string& command) {
  auto t = Clock::now();
  std::string quiet = "(" + command + ") >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) return -1;
  return seconds_since(t);
}

class TestHost {
 public:
  // Starts velmora-testhost (this build's, or the program `bin`) on `home` and waits for its
  // line.
  explicit TestHost(const std::filesystem::path& home,
                    const std::string& bin = std::string(VELMORA_BINARY_DIR) + "/tests/velmora-testhost") {
    const std::string ui = (home / ".bench-ui").string();
    std::filesystem::create_directories(ui);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {"HOME=" + home.string()};
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 5) != "HOME=") env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {bin, "--port", "0", "--bridge-port", "0", "--ui", ui};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    started_ = Clock::now();
    if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char buf[256] = {};
    std::string line = fgets(buf, sizeof buf, f) ? buf : "";
    fclose(f);
    std::smatch m;
    if (std::regex_match(line, m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n"))) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
    } else {
      fmt::print(stderr, "the test host did not start: {}\n", line);
    }
  }
  ~TestHost() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  bool up() const { return port_ != 0; }
  // When the process was started.
  Clock::time_point started() const { return started_; }

  // A connection of one caller's own, kept open from call to call as the page's channel to
  // the shell is.
  std::unique_ptr<httplib::Client> connect() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(std::chrono::minutes(10));
    return c;
  }

  // POST /invoke on a connection of its own, or on `on`: the answer's body ({"ok":…} or
  // {"error":…}); empty when none came.
  std::string invoke(const std::string& cmd, const std::string& args_json = "{}", httplib::Client* on = nullptr) const {
    std::unique_ptr<httplib::Client> own;
    if (!on) on = (own = connect()).get();
    httplib::Headers auth{{"Authorization", "Bearer " + token_}};
    auto r = on->Post("/invoke", auth, fmt::format(R"({{"cmd":"{}","args":{}}})", cmd, args_json), "application/json");
    return r ? r->body : std::string();
  }

  // invoke() that must answer ok; prints the answer and gives none otherwise.
  std::optional<std::string> ok(const std::string& cmd, const std::string& args_json = "{}") const {
    std::string body = invoke(cmd, args_json);
    if (body.rfind(R"({"ok":)", 0) == 0) return body;
    fmt::print(stderr, "{}: {}\n", cmd, body.empty() ? "no answer" : body);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  Clock::time_point started_;
};

}  // namespace velmora::bench
