/*
 * Implements the shared test fixtures: temporary folders, whole-file reads and writes, a file-size
 * limit around a body, and a shell double that records calls under one mutex. TestApp points HOME
 * at a temporary folder, then builds and sets up an App. It waits until every worker of the pool
 * has taken a barrier task before returning. invoke turns the callback-based command dispatch into
 * a blocking call by waiting on a promise that the callback fulfils.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <future>
#include <latch>
#include <sstream>

namespace velmora::testing {

// SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of killing the
// process. Only the soft limit is lowered. The limit is restored first and the signal handler
// second.
void with_file_size_limit(uint64_t bytes, const std::function<void()>& body) {
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  body();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
}

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Adding owner permissions first lets remove_all enter folders a test left read-only. The
  // error_code overloads keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& p, std::string_view bytes) {
  // A bare file name has no parent path, and the file then goes in the current folder.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const fs::path& p, std::span<const uint8_t> bytes) {
  write_file(p, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::string s = read_file(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FakeShell::emit(std::string_view event, std::string payload_json) {
  std::lock_guard l(mu_);
  events_.push_back({std::string(event), std::move(payload_json)});
}
void FakeShell::message(std::string_view title, std::string_view text, shell::MessageKind) {
  std::lock_guard l(mu_);
  messages_.push_back(std::string(title) + ": " + std::string(text));
}
void FakeShell::open_url(std::string_view url) {
  std::lock_guard l(mu_);
  urls_.emplace_back(url);
}
std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard l(mu_);
  return events_;
}
std::vector<std::string> FakeShell::messages() const {
  std::lock_guard l(mu_);
  return messages_;
}
std::vector<std::string> FakeShell::urls() const {
  std::lock_guard l(mu_);
  return urls_;
}

TestApp::TestApp() : TestApp([](App&) {}) {}

TestApp::TestApp(const std::function<void(App&)>& prepare) {
  if (const char* h = getenv("HOME")) old_home_ = h;
  // HOME is replaced before the App is built, so anything resolved from it lands in the temporary
  // home; the destructor restores the old value, or unsets HOME when there was none.
  setenv("HOME", home_.path().c_str(), 1);
  paths_.applications_dir = home_.path() / "Applications";
  app_ = std::make_unique<App>(paths_, tools_, shell_, 2);
  app_->bridge_port = 0;
  app_->keychain = &keychain_;
  app_->net.update_endpoint.clear();
  prepare(*app_);
  auto r = setup(*app_);
  if (!r) ADD_FAILURE() << "set-up failed: " << r.error().text();
  // One task per worker, all waiting until every worker holds one: then no task posted
  // before them is still running, since the pool takes tasks in order.
  size_t n = app_->pool().size();
  // Each of the n tasks blocks on all_in until all n are running at once, which needs every
  // worker; `done` then lets the constructor continue only after all of them have passed that
  // point.
  auto all_in = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(n));
  auto done = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(n));
  for (size_t i = 0; i < n; ++i)
    app_->pool().post([all_in, done] {
      all_in->arrive_and_wait();
      done->count_down();
    });
  done->wait();
}

TestApp::~TestApp() {
  // The App is destroyed while HOME still names the temporary home, and only then is the old value
  // put back.
  app_.reset();
  if (old_home_.empty())
    unsetenv("HOME");
  else
    setenv("HOME", old_home_.c_str(), 1);
}

Result<std::string> TestApp::invoke(const std::string& cmd, const std::string& args_json) {
  // The promise is held by a shared_ptr because the callback copy may outlive this frame or run on
  // a worker thread. An unknown command returns a not-found error at once without waiting.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  bool known = dispatch_command(
      *app_, Request{cmd, args_json, [promise](Result<std::string> r) { promise->set_value(std::move(r)); }});
  if (!known) return fail(not_found_text(cmd));
  return future.get();
}

}  // namespace velmora::testing
