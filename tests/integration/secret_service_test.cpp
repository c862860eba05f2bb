// The sign-in token in a real Secret Service: the test host with its libsecret keychain,
// inside a private D-Bus session with its own gnome-keyring-daemon on a temporary HOME.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "support/fake_service.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// velmora-testhost --keychain secret-service in `dbus-run-session`, after the session's
// keyring daemon has been started and its login keyring unlocked. The first line is the
// host's, or "no-keyring" when the daemon could not start.
class KeyringHost {
 public:
  KeyringHost(const std::filesystem::path& home, const std::filesystem::path& ui) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(out[1], 1);
      close(out[0]);
      setenv("HOME", home.c_str(), 1);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("XDG_RUNTIME_DIR");
      std::string bin = std::string(VELMORA_BINARY_DIR) + "/tests/velmora-testhost";
      const char* script =
          "printf velmora-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1"
          " || { echo no-keyring; exit 0; };"
          " exec \"$0\" --port 0 --ui \"$1\" --keychain secret-service";
      execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", script, bin.c_str(), ui.c_str(), nullptr);
      printf("no-keyring\n");
      _exit(0);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char buf[256] = {};
    if (fgets(buf, sizeof buf, f)) line_ = buf;
    fclose(f);
  }
  ~KeyringHost() {
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& line() const { return line_; }

 private:
  pid_t pid_;
  std::string line_;
};

TEST(SecretService, KeepsTheSignInTokenInTheKeyring) {
  if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
  TempDir home, ui;
  write_file(ui.path() / "index.html", "<!doctype html>");
  auto account_file = home.path() / "Velmora" / "Library" / "account.json";
  write_file(account_file, R"({"server":"http://127.0.0.1:1","token":"tok-legacy","user":{"id":"u","email":"e",)"
                           R"("handle":"h","full_name":"f"}})");

  KeyringHost host(home.path(), ui.path());
  if (host.line().empty() || host.line() == "no-keyring\n")
    GTEST_SKIP() << "gnome-keyring-daemon could not start a keyring in a private D-Bus session here";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(host.line(), m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n")))
      << host.line();
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  c.set_read_timeout(20, 0);
  httplib::Headers auth{{"Authorization", "Bearer " + std::string(m[2])}};
  auto invoke = [&](const std::string& cmd, const std::string& args = "{}") {
    auto r = c.Post("/invoke", auth, R"({"cmd":")" + cmd + R"(","args":)" + args + "}", "application/json");
    return r ? r->body : std::string("no reply");
  };

  // The earlier version's token moves into the keyring and out of the file...
  const std::string signed_in =
      R"({"ok":{"signed_in":true,"user":{"id":"u","email":"e","handle":"h","full_name":"f","avatar_url":null},)"
      R"("server":"http://127.0.0.1:1"}})";
  EXPECT_EQ(invoke("account_status"), signed_in);
  EXPECT_EQ(read_file(account_file).find("tok-legacy"), std::string::npos);
  // ...and is read back from there.
  EXPECT_EQ(invoke("account_status"), signed_in);

  // A sign-in replaces it; the service sees the new token at sign-out, which removes it.
  testing::FakeService service;
  std::vector<std::string> logouts;
  service.post("/api/auth/login.php", [](auto&, httplib::Response& res) {
    res.set_content(R"({"token":"tok-new","user":{"id":"u2","email":"e","handle":"h","full_name":"f"}})",
                    "application/json");
  });
  service.post("/api/auth/logout.php", [](auto&, httplib::Response& res) { res.status = 204; });
  service.start();
  auto r = invoke("account_signin", R"({"email":"e","password":"p","server":")" + service.base() + R"("})");
  EXPECT_NE(r.find(R"("signed_in":true)"), std::string::npos) << r;

  // A save that fails puts the keyring's item back: with a folder standing where the file
  // must go, a sign-in elsewhere leaves the token that was there.
  testing::FakeService other;
  other.post("/api/auth/login.php", [](auto&, httplib::Response& res) {
    res.set_content(R"({"token":"tok-other","user":{"id":"u3","email":"e","handle":"h","full_name":"f"}})",
                    "application/json");
  });
  other.start();
  std::string saved = read_file(account_file);
  std::filesystem::remove(account_file);
  std::filesystem::create_directory(account_file);
  r = invoke("account_signin", R"({"email":"e","password":"p","server":")" + other.base() + R"("})");
  EXPECT_EQ(r, R"({"error":"writing )" + account_file.string() + R"("})");
  std::filesystem::remove(account_file);
  write_file(account_file, saved);

  r = invoke("account_signout");
  EXPECT_NE(r.find(R"("signed_in":false)"), std::string::npos) << r;
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-new");

  // Gone from the keyring: a restored user alone is not signed in, and a second sign-out
  // (removing a missing item) succeeds.
  write_file(account_file, R"({"server":null,"user":{"id":"u","email":"e","handle":"h","full_name":"f"}})");
  EXPECT_NE(invoke("account_status").find(R"("signed_in":false)"), std::string::npos);
  EXPECT_NE(invoke("account_signout").find(R"({"ok":)"), std::string::npos);
}

}  // namespace
}  // namespace velmora
