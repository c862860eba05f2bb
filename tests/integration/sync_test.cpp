// Cloud sync against a loopback service: the multipart upload, the replies it understands
// and the refusals before anything is sent.
#include <gtest/gtest.h>

#include "account/account.h"
#include "package/zip/archive.h"
#include "support/fake_service.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::FakeService;
using testing::TestApp;

// Drives the client_sync_to_cloud command of a TestApp against a FakeService that answers POST
// /api/sync.php with whatever status, body and content type answer_with last stored. SetUp inserts
// client c1, sign_in stores a server and token through account::save, and start registers the
// handler and starts the service; each test calls start before sign_in, whose server is built from
// service.base(). The handler reads status_, body_ and type_ at request time, so one test can
// change the answer between syncs. Each test then checks the reply or error text of sync() and,
// through service.requests(), what reached the service.
class Sync : public ::testing::Test {
 protected:
  // Client c1 is the row sync() names by default; without it the package builder fails with "Query
  // returned no rows" before any request is made.
  void SetUp() override {
    testing::exec_sql(t, "INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Acme', 'AC', 'acme')");
  }
  // Built fresh on each call from the app's paths, keychain, tools and net settings, which
  // account::save reads.
  account::Env env() { return account::Env{t.app().paths(), &t.keychain(), t.tools(), t.app().net}; }
  void sign_in(const std::string& server) {
    // Stores the server with token tok-sync and a user; the ASSERT returns from this helper only,
    // so a failed save is reported while the calling test goes on.
    ASSERT_TRUE(account::save(env(), {server, "tok-sync", account::AccountUser{"u", "e", "h", "f", std::nullopt}}));
  }
  // Answers the next sync with this status and body.
  void answer_with(int status, std::string body, std::string type = "application/json") {
    status_ = status;
    body_ = std::move(body);
    type_ = std::move(type);
  }
  void start() {
    // The lambda captures this and reads the three fields on every request, so answer_with takes
    // effect for the next sync without registering the route again.
    service.post("/api/sync.php", [this](auto&, httplib::Response& res) {
      res.status = status_;
      res.set_content(body_, type_.c_str());
    });
    service.start();
  }
  Result<std::string> sync(const std::string& id = "c1") {
    // The id is placed between the raw string pieces as is, giving for example {"clientId":"c1"}.
    return t.invoke("client_sync_to_cloud", R"({"clientId":")" + id + R"("})");
  }

  TestApp t;
  FakeService service;
  // Until answer_with is called, the service answers 200 with an empty JSON object.
  int status_ = 200;
  std::string body_ = "{}", type_ = "application/json";
};

TEST_F(Sync, UploadsThePackageAsOnePart) {
  answer_with(201, R"({"client_id":"srv-1","url":"https://view.test/c/1"})");
  start();
  // Three trailing slashes on the server: the path check below shows they are dropped before
  // /api/sync.php is appended.
  sign_in(service.base() + "///");
  auto r = sync();
  ASSERT_TRUE(r) << r.error().text();
  // A reply whose client_id and url are both strings comes back unchanged, status 201 included.
  EXPECT_EQ(*r, R"({"client_id":"srv-1","url":"https://view.test/c/1"})");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& req = requests[0];
  EXPECT_EQ(req.path, "/api/sync.php");
  EXPECT_EQ(req.header("Authorization"), "Bearer tok-sync");
  EXPECT_EQ(req.header("User-Agent"), "Velmora/1.0.4");
  // rfind from position 0 is a prefix test: it returns 0 only when the header starts with the
  // multipart type, whatever boundary follows.
  EXPECT_EQ(req.header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  ASSERT_EQ(req.files.size(), 1u);
  // req.files is keyed by part name; with exactly one part, begin() is that part.
  const auto& part = req.files.begin()->second;
  EXPECT_EQ(part.name, "pkg");
  EXPECT_EQ(part.filename, "client.velmora");
  EXPECT_EQ(part.content_type, "application/vnd.velmora.package+zip");
  // The uploaded bytes must open as a zip in memory and hold both manifest.json and client.json.
  auto archive = package::zip::Archive::open_memory(std::vector<uint8_t>(part.content.begin(), part.content.end()));
  ASSERT_TRUE(archive) << archive.error().text();
  EXPECT_TRUE(archive->find("manifest.json"));
  EXPECT_TRUE(archive->find("client.json"));
}

TEST_F(Sync, FormsTheLinkFromTheReply) {
  start();
  sign_in(service.base() + "/");
  const std::string base = service.base();
  struct Case {
    std::string body, answer;
  } cases[] = {
      {R"({"client_id":"s","url":"/c/abc"})", R"({"client_id":"s","url":")" + base + R"(/c/abc"})"},
      {R"({"client_id":"s","url":"c/abc"})", R"({"client_id":"s","url":")" + base + R"(c/abc"})"},
      {R"({"client_id":"s","url":"HTTP://x"})", R"({"client_id":"s","url":")" + base + R"(HTTP://x"})"},
      {R"({"client_id":7,"url":5})", R"({"client_id":"c1","url":")" + base + R"("})"},
      {R"([1,2])", R"({"client_id":"c1","url":")" + base + R"("})"},
  };
  // The same service answers every case; only the stored reply changes between syncs.
  for (const auto& c : cases) {
    answer_with(200, c.body);
    EXPECT_EQ(*sync(), c.answer) << c.body;
  }
}

TEST_F(Sync, RefusedAndUnreadableRepliesFail) {
  start();
  sign_in(service.base());
  // A 200 with an unparsable body reports the parser's message, a middle dot and the body, so an
  // empty body leaves nothing after the dot; any other status reports its code, reason phrase and
  // raw body, even when that body is JSON.
  struct Case {
    int status;
    std::string body, error;
  } cases[] = {
      {200, "", "Antwort nicht JSON: EOF while parsing a value at line 1 column 0 · "},
      {200, "<p>ok</p>", "Antwort nicht JSON: expected value at line 1 column 1 · <p>ok</p>"},
      {500, "<html>", "Server-Fehler (500 Internal Server Error): <html>"},
      {401, R"({"error":"expired"})", R"(Server-Fehler (401 Unauthorized): {"error":"expired"})"},
  };
  for (const auto& c : cases) {
    // Every answer is declared text/plain, whatever its body.
    answer_with(c.status, c.body, "text/plain");
    EXPECT_EQ(sync().error().text(), c.error) << c.body;
  }
  // A refusal does not sign the account out.
  EXPECT_EQ(*t.keychain().read(), "tok-sync");
}

// A reply body beyond the cap ends the sync with the client's text; an error body is
// quoted only in part.
TEST_F(Sync, HugeRepliesEndAtTheCapAndErrorsQuoteAnExcerpt) {
  // mode is captured by reference and read per request, so setting it before each sync picks the
  // reply; every mode answers 500.
  int mode = 0;
  service.post("/api/sync.php", [&](auto&, httplib::Response& res) {
    res.status = 500;
    if (mode == 0) testing::send_endless(res);
    if (mode == 1) testing::send_huge(res, uint64_t{100} << 20, "text/html");
    if (mode == 2) res.set_content(std::string(5000, 'e'), "text/html");
  });
  service.start();
  sign_in(service.base());
  mode = 0;
  // An endless body and one announced as 100 MiB both stop at the 1 MiB cap with the same text,
  // whether or not the length is known in advance.
  EXPECT_EQ(sync().error().text(), "the reply is larger than 1 MiB");
  mode = 1;
  EXPECT_EQ(sync().error().text(), "the reply is larger than 1 MiB");
  mode = 2;
  // A 5000-byte error body is quoted as its first 1024 bytes followed by an ellipsis, while the
  // short bodies in the refusal test are quoted whole.
  EXPECT_EQ(sync().error().text(), "Server-Fehler (500 Internal Server Error): " + std::string(1024, 'e') + "\u2026");
}

// A stored token that could end a header line is never sent.
TEST_F(Sync, ATokenThatCouldInjectIsNotSent) {
  start();
  // No user is stored, and the token holds CR LF followed by a header of its own.
  ASSERT_TRUE(account::save(env(), {service.base(), "abc\r\nX-Injected: yes", std::nullopt}));
  // The request builder refuses the token, and the empty request list below shows nothing went
  // out.
  EXPECT_EQ(sync().error().text(), "builder error");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Sync, SendsNothingWithoutServerAndToken) {
  start();
  const char* kSignIn = "Bitte melde dich erst an (Account-Button oben rechts).";
  // The same sign-in text answers no account at all, a token without a server, and a server
  // without a token.
  EXPECT_EQ(sync().error().text(), kSignIn);
  ASSERT_TRUE(account::save(env(), {std::nullopt, "tok", std::nullopt}));
  EXPECT_EQ(sync().error().text(), kSignIn);
  ASSERT_TRUE(account::save(env(), {service.base(), std::nullopt, std::nullopt}));
  EXPECT_EQ(sync().error().text(), kSignIn);
  // An unknown client fails in the package builder, before the account is looked at.
  sign_in(service.base());
  EXPECT_EQ(sync("nope").error().text(), "Query returned no rows");
  // The request list is still empty here, which covers all four failed syncs in this test.
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace velmora
