// Shared pieces of the native tests: a temporary home folder, a recording shell, and an
// application with set-up done whose commands can be invoked and awaited.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/app.h"
#include "model/identity.h"
#include "platform/paths.h"
#include "shell/shell.h"
#include "support/doubles.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_UNDER_ASAN 1
#endif
#endif

namespace velmora::testing {

namespace fs = std::filesystem;

// Under AddressSanitizer, resident-memory figures measure its shadow memory and quarantine,
// an address-space limit leaves it no room for its shadow, and its runtime needs descriptors
// of its own: tests of those bounds say so and skip (the plain build runs them).
#ifdef VELMORA_UNDER_ASAN
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#define VELMORA_SKIP_UNDER_SANITIZER(what) \
  if (::velmora::testing::kUnderSanitizer) GTEST_SKIP() << what << ": not measurable under AddressSanitizer"
using app::App;
using app::dispatch_command;
using app::not_found_text;
using app::Request;
using app::setup;

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Writes bytes to a file, making its folder.
void write_file(const fs::path& p, std::string_view bytes);
void write_file(const fs::path& p, std::span<const uint8_t> bytes);
std::string read_file(const fs::path& p);
std::vector<uint8_t> read_bytes(const fs::path& p);

// Runs the body with writes past `bytes` in any one file failing (EFBIG), as a full disk
// would make them fail, whoever runs the test; the limit is lifted afterwards.
void with_file_size_limit(uint64_t bytes, const std::function<void()>& body);

// A shell that records what the native side asks of it.
class FakeShell final : public shell::Shell {
 public:
  struct Event {
    std::string name, payload;
  };
  void emit(std::string_view event, std::string payload_json) override;
  void message(std::string_view title, std::string_view text, shell::MessageKind) override;
  bool ask(std::string_view, std::string_view) override { return ask_answer; }
  void open_url(std::string_view url) override;
  fs::path resource_dir() const override { return resources; }
  std::string version() const override { return model::kAppVersion; }
  void restart() override { ++restarts; }

  std::vector<Event> events() const;
  std::vector<std::string> messages() const;
  std::vector<std::string> urls() const;

  bool ask_answer = true;
  fs::path resources;
  int restarts = 0;

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::vector<std::string> messages_, urls_;
};

// The system's home folder (HOME), unless a test takes it away, and an applications folder
// of the test's choosing (by default a folder in the temporary home that nobody creates).
class TestPaths final : public platform::Paths {
 public:
  std::optional<fs::path> home() const override { return no_home ? std::nullopt : system_.home(); }
  fs::path applications() const override { return applications_dir; }

  fs::path applications_dir;
  bool no_home = false;

 private:
  platform::SystemPaths system_;
};

// An application on a temporary HOME, set up as at start-up. Its bridge listens on a port
// of its own (bridge_port()), so that test applications never compete for the fixed one.
class TestApp {
 public:
  // Fails the current test when set-up fails. The keychain is the in-memory one and the
  // updater is not set up, so that no test reaches the real service by accident; `prepare`
  // may change the application (and the files on HOME) before set-up runs. The start-up
  // tasks that set-up posts have finished when the constructor returns.
  TestApp();
  explicit TestApp(const std::function<void(App&)>& prepare);
  ~TestApp();

  // Dispatches a command and waits for its answer: the result's JSON text or the error.
  Result<std::string> invoke(const std::string& cmd, const std::string& args_json = "{}");

  fs::path home() const { return home_.path(); }
  fs::path library() const { return home_.path() / "Velmora" / "Library"; }
  app::App& app() { return *app_; }
  FakeShell& shell() { return shell_; }
  testing::RecordingTools& tools() { return tools_; }
  TestPaths& paths() { return paths_; }
  // The port the bridge listens on; 0 when it could not listen.
  uint16_t bridge_port() const { return app_->bridge_listening.value_or(0); }
  testing::MemoryKeychain& keychain() { return keychain_; }

 private:
  TempDir home_;
  std::string old_home_;
  TestPaths paths_;
  testing::RecordingTools tools_;
  FakeShell shell_;
  testing::MemoryKeychain keychain_;
  std::unique_ptr<App> app_;
};

}  // namespace velmora::testing
