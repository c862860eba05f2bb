// The test host's protocol, which the end-to-end tests and benchmarks rely on.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "support/host_process.h"
#include "support/test_support.h"

namespace velmora {
namespace {

using testing::TempDir;
using testing::write_file;

using testing::HostProcess;

// Starts the test host process through HostProcess on temporary home and UI folders and checks,
// over httplib, the protocol it announces: a first line with its loopback address and a
// 32-hex-digit token, POST /invoke carrying a command name and args under bearer-token auth, the
// page with its injected shell script, and the /dialog, /open-file, /open-url and /log endpoints
// that drive and record the page's dialogs. A second test sends forged Host headers to every
// route, and the last runs the host binary with a file blocking its library folder to fix how a
// set-up failure is reported.
TEST(TestHost, SpeaksItsProtocol) {
  TempDir home, ui;
  write_file(ui.path() / "index.html", "<!doctype html><html><head><title>t</title></head><body></body></html>");
  HostProcess host(home.path(), ui.path());
  std::smatch m;
  // The whole first line must match, trailing newline included; the port and token are captured
  // for every later request.
  ASSERT_TRUE(std::regex_match(host.line(), m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n")))
      << host.line();
  int port = std::stoi(m[1]);
  std::string token = m[2];
  httplib::Client c("127.0.0.1", port);
  httplib::Headers auth{{"Authorization", "Bearer " + token}};

  auto r = c.Post("/invoke", auth, R"({"cmd":"theme_get","args":{}})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // A known command answers status 200 with its result under "ok".
  EXPECT_EQ(r->body, R"({"ok":{"accent":"lavender","theme":"auto"}})");

  r = c.Post("/invoke", auth, R"({"cmd":"Theme_get","args":{}})", "application/json");
  // Command names are matched case-sensitively; an unknown name and an argument of the wrong type
  // both come back as "error" text.
  EXPECT_EQ(r->body, R"({"error":"Command Theme_get not found"})");
  r = c.Post("/invoke", auth, R"({"cmd":"theme_set","args":{"accent":false}})", "application/json");
  EXPECT_EQ(
      r->body,
      R"({"error":"invalid args `accent` for command `theme_set`: invalid type: boolean `false`, expected a string"})");

  // A wrong token, no token, and the right token sent with a foreign Origin are each refused with
  // 403.
  for (const auto& headers :
       {httplib::Headers{{"Authorization", "Bearer wrong"}}, httplib::Headers{},
        httplib::Headers{{"Authorization", "Bearer " + token}, {"Origin", "http://example.com"}}}) {
    r = c.Post("/invoke", headers, R"({"cmd":"theme_get","args":{}})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  httplib::Headers same_origin = auth;
  // An Origin equal to the host's own address and port is accepted alongside the token.
  same_origin.emplace("Origin", "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(c.Post("/invoke", same_origin, R"({"cmd":"theme_get","args":{}})", "application/json")->status, 200);

  // The page: the shell object comes first, and the token is in it.
  r = c.Get("/");
  ASSERT_TRUE(r);
  // The page is fetched without Authorization and must load the shell script at the very start of
  // head; the policy header limits sources to the same origin.
  EXPECT_NE(r->body.find("<head><script src=\"/__velmora_shell.js\"></script>"), std::string::npos);
  EXPECT_NE(r->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
  r = c.Get("/__velmora_shell.js");
  EXPECT_NE(r->body.find(token), std::string::npos);
  // A path climbing out of the UI folder answers 404, not a file.
  EXPECT_EQ(c.Get("/../../etc/passwd")->status, 404);

  // Queued dialog answers, then a cancelled dialog; the log shows what the page asked.
  ASSERT_EQ(c.Post("/dialog", auth, R"({"answers":["/tmp/a.velmora",null]})", "application/json")->status, 200);
  // Answers are used one per /open-file call, in order: the queued path, then null for the
  // cancelled dialog, then null again once the queue is empty.
  EXPECT_EQ(c.Post("/open-file", auth, R"({"multiple":false})", "application/json")->body, "\"/tmp/a.velmora\"");
  EXPECT_EQ(c.Post("/open-file", auth, "{}", "application/json")->body, "null");
  EXPECT_EQ(c.Post("/open-file", auth, "{}", "application/json")->body, "null");
  c.Post("/open-url", auth, R"({"url":"https://example.com/x"})", "application/json");
  r = c.Get("/log", auth);
  EXPECT_NE(r->body.find(R"({"type":"open-url","url":"https://example.com/x"})"), std::string::npos) << r->body;
  // Reading the log needs the token as well.
  EXPECT_EQ(c.Get("/log")->status, 403);
}

// A site whose name was rebound to the loopback address sends its own name as Host: it gets
// 403 for everything, the page and the shell object with the token included, even with the
// token in hand. The host's own loopback names, with its port, are answered.
TEST(TestHost, AnswersOnlyItsOwnHostName) {
  TempDir home, ui;
  write_file(ui.path() / "index.html", "<!doctype html><html><head></head><body></body></html>");
  HostProcess host(home.path(), ui.path());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(host.line(), m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n")));
  std::string port = m[1], token = m[2];
  httplib::Client c("127.0.0.1", std::stoi(port));
  struct Case {
    std::string host;
    int status;
  } cases[] = {
      {"127.0.0.1:" + port, 200},
      {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},
      {"[::1]:" + port, 200},
      {"evil.example:" + port, 403},
      {"evil.example", 403},
      {"127.0.0.1", 403},
      {"127.0.0.1:1", 403},
      {"localhost.evil.example:" + port, 403},
      {"", 403},
  };
  for (const auto& k : cases) {
    httplib::Headers host_header{{"Host", k.host}};
    for (const char* path : {"/", "/__velmora_shell.js"}) {
      auto r = c.Get(path, host_header);
      ASSERT_TRUE(r) << k.host << path;
      EXPECT_EQ(r->status, k.status) << k.host << path;
      // The token may appear only in the shell script and only under an accepted Host; path[1] ==
      // '_' picks the script out of the two paths.
      EXPECT_EQ(r->body.find(token) != std::string::npos, k.status == 200 && path[1] == '_') << k.host << path;
    }
    httplib::Headers with_token{{"Host", k.host}, {"Authorization", "Bearer " + token}};
    // Even with the valid token, /invoke follows the same verdict on Host.
    auto r = c.Post("/invoke", with_token, R"({"cmd":"theme_get","args":{}})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status) << k.host;
  }
}

TEST(TestHost, ASetUpFailureIsOneLineAndANonZeroExit) {
  TempDir home;
  // A plain file stands where the folder holding the library must be created, so set-up cannot
  // make the Library below it.
  write_file(home.path() / "Velmora", "in the way");
  // HOME points the host at the temporary folder, and 2>&1 folds stderr into what popen reads, so
  // the single expected line covers both streams.
  std::string cmd = "HOME=" + home.path().string() + " " + VELMORA_BINARY_DIR + "/tests/velmora-testhost 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[1024] = {};
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  int status = pclose(p);
  // WEXITSTATUS takes the exit code out of the wait status pclose returns.
  EXPECT_NE(WEXITSTATUS(status), 0);
  // Exactly one line, naming the path whose creation failed.
  EXPECT_EQ(out, "Failed to setup app: error encountered during setup hook: creating " +
                     (home.path() / "Velmora" / "Library").string() + "\n");
}

}  // namespace
}  // namespace velmora
