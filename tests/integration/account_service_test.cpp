// Sign-in, sign-up, sign-out and the start-up token check against a loopback service.
#include <gtest/gtest.h>

#include "account/account.h"
#include "account/service.h"
#include "support/fake_service.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::FakeService;
using testing::read_file;
using testing::TestApp;
using testing::write_file;

// Fixed user record in object form. Sign-in echoes it back and the tests compare it byte for byte,
// so its key order and null avatar_url matter.
constexpr const char* kUser = R"({"id":"u1","email":"a@b.c","handle":"ab","full_name":"A B","avatar_url":null})";

// Wraps a token and kUser in the reply shape that login and register return. The token is inserted
// verbatim, so callers can pass JSON escapes or raw bytes to build malformed tokens.
std::string auth_body(const std::string& token) { return R"({"token":")" + token + R"(","user":)" + kUser + "}"; }

// Sets the status and body of a fake-service response. The type defaults to JSON, and the HTML and
// plain-text cases override it.
void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json") {
  res.status = status;
  res.set_content(body, type);
}

// Each test gets a fresh TestApp and a FakeService that is not yet started. Handlers are
// registered before start() is called.
class AccountService : public ::testing::Test {
 protected:
  TestApp t;
  FakeService service;
  // account.json in the test library. Tests check that it does not exist to show that a failed
  // call wrote nothing.
  std::filesystem::path file() const { return t.library() / "account.json"; }
  // Dereferences read()'s result, so nullopt here means no token is stored rather than a failed
  // read.
  std::optional<std::string> keychain() { return *t.keychain().read(); }
  // Builds the environment that account:: functions take directly, so tests can save and refresh
  // without going through invoke.
  account::Env env() { return account::Env{t.app().paths(), &t.keychain(), t.tools(), t.app().net}; }
  std::string signin_args(const std::string& server) {
    return R"({"email":"a@b.c","password":"pw","server":")" + server + R"("})";
  }
};

TEST_F(AccountService, SignInSendsItsRequestAndStoresTheServerAsNamed) {
  service.post("/api/auth/login.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-1")); });
  service.start();
  t.tools().name = "  Studio Mac\n";
  // The server is passed with two trailing slashes. The request still goes to /api/auth/login.php,
  // but the reply echoes the server string exactly as given. The device name "  Studio Mac\n"
  // arrives trimmed to "Studio Mac".
  auto r = t.invoke("account_signin", signin_args(service.base() + "//"));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, std::string(R"({"signed_in":true,"user":)") + kUser + R"(,"server":")" + service.base() + "//\"}");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/auth/login.php");
  EXPECT_EQ(requests[0].body, R"({"email":"a@b.c","password":"pw","device_name":"Studio Mac"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Velmora/1.0.4 (macOS)");
  EXPECT_EQ(requests[0].header("Accept"), "*/*");

  // After sign-in the token is in the keychain, and the file holds neither the token nor the
  // password.
  EXPECT_EQ(keychain(), "tok-1");
  std::string stored = read_file(file());
  EXPECT_EQ(stored.find("tok-1"), std::string::npos);
  EXPECT_EQ(stored.find("pw"), std::string::npos);  // the password is kept nowhere
}

TEST_F(AccountService, SignUpSendsTheProfileAndWithoutAServerUsesTheStoredOne) {
  service.post("/api/auth/register.php", [](auto&, auto& res) { reply(res, 201, auth_body("tok-2")); });
  service.start();
  // The server is stored with a trailing slash before sign-up. The sign-up args name no server, so
  // the stored one is used, and status reports it unchanged.
  ASSERT_TRUE(t.invoke("account_set_server", R"({"server":")" + service.base() + R"(/"})"));
  // A device name of only whitespace is sent as "Desktop", as the expected body shows.
  t.tools().name = " ";
  auto r = t.invoke("account_signup", R"({"email":"n@b.c","password":"pw2","fullName":"N B","handle":"nb"})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(answer(r)["signed_in"], true);
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body,
            R"({"email":"n@b.c","password":"pw2","full_name":"N B","handle":"nb","device_name":"Desktop"})");
  EXPECT_EQ(answer(t.invoke("account_status"))["server"], service.base() + "/");
  EXPECT_EQ(keychain(), "tok-2");
}

TEST_F(AccountService, FailedSignInsStoreNothing) {
  // Each case pairs one login reply with the exact error text invoke must return. A non-2xx reply
  // with a string error field shows that string. Other non-2xx replies show "HTTP <code>
  // <reason>". A 2xx body that fails to parse shows the parser's message with line and column.
  // Error text longer than 1024 characters is cut to 1024 plus an ellipsis.
  struct Case {
    int status;
    std::string body, type, error;
  } cases[] = {
      {401, R"({"error":"Falsches Passwort"})", "application/json", "Falsches Passwort"},
      {500, "<html>oops</html>", "text/html", "HTTP 500 Internal Server Error"},
      {599, "", "text/plain", "HTTP 599 <unknown status code>"},
      {403, R"({"error":5})", "application/json", "HTTP 403 Forbidden"},
      {200, R"({"token":"t"})", "application/json", "missing field `user` at line 1 column 13"},
      {200, R"({"token":"t","user":{"id":7,"email":"e","handle":"h","full_name":"f"}})", "application/json",
       "invalid type: integer `7`, expected a string at line 1 column 70"},
      {200, "<html>", "text/html", "expected value at line 1 column 1"},
      {200, R"("x")", "application/json", "invalid type: string \"x\", expected struct AuthOk at line 1 column 3"},
      // A service answers with objects: the array form of records is the page's.
      {200, std::string(R"(["tok",)") + kUser + "]", "application/json",
       "invalid type: sequence, expected struct AuthOk at line 1 column 85"},
      {200, R"({"token":"t","user":["u1","a@b.c","ab","A B",null]})", "application/json",
       "invalid type: sequence, expected struct AccountUser at line 1 column 51"},
      {403, R"(["nicht erlaubt"])", "application/json", "HTTP 403 Forbidden"},
      // A token goes into request headers later: nothing but visible ASCII.
      {200, auth_body("abc\\r\\nX-Injected: yes"), "application/json", account::kMalformedToken},
      {200, auth_body("t\xC3\xB6k"), "application/json", account::kMalformedToken},
      {200, auth_body("a b"), "application/json", account::kMalformedToken},
      // An error text is quoted only in part.
      {401, R"({"error":")" + std::string(5000, 'e') + R"("})", "application/json", std::string(1024, 'e') + "\u2026"},
  };
  // at picks the case the handler answers next. The loop below makes exactly one sign-in per case,
  // in the same order, so each reply stays paired with its expected error.
  size_t at = 0;
  service.post("/api/auth/login.php", [&](auto&, auto& res) {
    const Case& c = cases[at++];
    reply(res, c.status, c.body, c.type.c_str());
  });
  service.start();
  for (const auto& c : cases) {
    EXPECT_EQ(t.invoke("account_signin", signin_args(service.base())).error().text(), c.error) << c.body;
    // After every failure, neither the file nor a keychain token may exist.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(keychain(), std::nullopt);
  }
}

// However much a service sends, the reply is read only up to the cap: the memory a sign-in
// takes is the cap's, and nothing is stored.
TEST_F(AccountService, HugeAndEndlessRepliesEndAtTheCap) {
  // The handler reads status and endless on each request, and the loop sets them before each
  // sign-in.
  int status = 200;
  bool endless = false;
  service.post("/api/auth/login.php", [&](auto&, auto& res) {
    res.status = status;
    if (endless)
      testing::send_endless(res);
    else
      testing::send_huge(res, uint64_t{200} << 20);
  });
  service.start();
  // The peak is measured from here. Allowing 32 MiB (32 << 20) above the resident size shows that
  // none of the three replies, including the 200 MiB one, was buffered whole.
  testing::reset_peak_memory();
  uint64_t before = testing::resident_memory_bytes();
  // The three runs are a huge 200, an endless 403 and an endless 200. All give the same error, so
  // bodies of error statuses are capped too.
  for (auto [s, e] : {std::pair{200, false}, std::pair{403, true}, std::pair{200, true}}) {
    status = s;
    endless = e;
    EXPECT_EQ(t.invoke("account_signin", signin_args(service.base())).error().text(), "the reply is larger than 1 MiB");
  }
  EXPECT_LT(testing::peak_memory_bytes(), before + (uint64_t{32} << 20));
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_EQ(keychain(), std::nullopt);
}

// A save that fails after the service answered leaves keychain and file exactly as they
// were: signed in at A, a failed sign-in at B keeps A's token beside A's server.
TEST_F(AccountService, AFailedSaveLeavesTheStoredAccountAsItWas) {
  // other plays server B and hands out tok-B, while service plays server A.
  FakeService other;
  other.post("/api/auth/login.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-B")); });
  other.post("/api/auth/register.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-B")); });
  other.start();
  service.post("/api/auth/login.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-A")); });
  service.post("/api/auth/logout.php", [](auto&, auto& res) { reply(res, 204, ""); });
  service.start();
  // Sign-in at A succeeds and writes the file. Its bytes are the baseline that each failing case
  // is compared with.
  ASSERT_TRUE(t.invoke("account_signin", signin_args(service.base())));
  const std::string file_before = read_file(file());
  // The error text every case below must produce when writing the file fails.
  const std::string failed = "writing " + file().string();

  struct Case {
    const char* cmd;
    std::string args;
  } cases[] = {
      {"account_signin", signin_args(other.base())},
      {"account_signup",
       R"({"email":"b@c.d","password":"pw","fullName":"B","handle":"b","server":")" + other.base() + R"("})"},
      {"account_signout", "{}"},
      {"account_set_server", R"({"server":"https://elsewhere.test"})"},
  };
  for (const auto& c : cases) {
    // r must outlive the inner block, so it is declared first with a placeholder failure.
    Result<std::string> r = fail("not run");
    {
      // The file size limit lasts only while no_room exists. The read-back and later calls below
      // therefore run without it.
      testing::FileSizeLimit no_room(8);
      r = t.invoke(c.cmd, c.args);
    }
    ASSERT_FALSE(r) << c.cmd;
    EXPECT_EQ(r.error().text(), failed) << c.cmd;
    EXPECT_EQ(read_file(file()), file_before) << c.cmd;
    // Even though B answered with tok-B, the keychain still holds tok-A. The stored token changes
    // only together with a successful file write.
    EXPECT_EQ(keychain(), "tok-A") << c.cmd;
  }
  // Later calls send A's token to A, and B never saw it.
  ASSERT_TRUE(t.invoke("account_signout"));
  // Sign-out's logout request reached A and carried A's token.
  auto requests = service.requests();
  EXPECT_EQ(requests.back().path, "/api/auth/logout.php");
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer tok-A");
  // No request that B received carried an Authorization header.
  for (const auto& r : other.requests()) EXPECT_FALSE(r.has_header("Authorization")) << r.path;
}

// A token that could end a header line, left by an earlier version in account.json, is
// never put into a request: sign-out and the start-up check send nothing with it.
TEST_F(AccountService, AStoredTokenThatCouldInjectIsNeverSent) {
  // me.php answers 401, which would drop the token if a check were sent. The empty request list
  // below shows that none was sent.
  service.get("/api/auth/me.php", [](auto&, auto& res) { reply(res, 401, "{}"); });
  service.post("/api/auth/logout.php", [](auto&, auto& res) { reply(res, 204, ""); });
  service.start();
  // The escaped token holds a CR LF followed by a header line. refresh puts it from the file into
  // the keychain, as the next assertion shows.
  write_file(file(), R"({"server":")" + service.base() + R"(","token":"abc\r\nX-Injected: yes","user":)" + kUser + "}");
  account::refresh(env());
  EXPECT_EQ(keychain(), "abc\r\nX-Injected: yes");
  // Sign-out still succeeds and clears the keychain, even though no logout request goes out.
  EXPECT_EQ(*t.invoke("account_signout"), R"({"signed_in":false,"user":null,"server":")" + service.base() + "\"}");
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(keychain(), std::nullopt);
}

TEST_F(AccountService, AddressesThatDoNotWorkFailWithTheClientsText) {
  // Empty and ftp addresses fail before any connection, with the client's own text "builder
  // error".
  EXPECT_EQ(t.invoke("account_signin", signin_args("")).error().text(), "builder error");
  EXPECT_EQ(t.invoke("account_signin", signin_args("ftp://x.test")).error().text(), "builder error");
  // closed_port gives a port with no listener, so sending fails. The error quotes the full URL:
  // the server followed by the endpoint path.
  std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  EXPECT_EQ(t.invoke("account_signin", signin_args(closed + "/")).error().text(),
            "error sending request for url (" + closed + "/api/auth/login.php)");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(AccountService, SignOutTellsTheServiceAndClearsWhateverItAnswers) {
  service.post("/api/auth/login.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-3")); });
  service.post("/api/auth/logout.php", [](auto&, auto& res) { reply(res, 500, "down", "text/plain"); });
  service.start();
  // Logout answers 500, yet sign-out still reports signed out and clears the token. Unlike login,
  // the logout request carries the bearer token but no User-Agent or Content-Type.
  ASSERT_TRUE(t.invoke("account_signin", signin_args(service.base() + "/")));
  EXPECT_EQ(*t.invoke("account_signout"), R"({"signed_in":false,"user":null,"server":")" + service.base() + "/\"}");
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/api/auth/logout.php");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-3");
  EXPECT_FALSE(requests[1].has_header("User-Agent"));
  EXPECT_FALSE(requests[1].has_header("Content-Type"));
  EXPECT_EQ(keychain(), std::nullopt);

  // Signed out already: nothing is sent, and it still succeeds.
  ASSERT_TRUE(t.invoke("account_signout"));
  // The second sign-out sent nothing, so the count stays at 2.
  EXPECT_EQ(service.requests().size(), 2u);
}

TEST_F(AccountService, SignOutFromAnUnreachableServiceStillClears) {
  std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port());
  // save writes the server, token and user directly. The server is unreachable, yet sign-out
  // returns signed out and clears the keychain.
  ASSERT_TRUE(account::save(env(), {closed, "tok", account::AccountUser{"u", "e", "h", "f", std::nullopt}}));
  EXPECT_EQ(*t.invoke("account_signout"), R"({"signed_in":false,"user":null,"server":")" + closed + "\"}");
  EXPECT_EQ(keychain(), std::nullopt);
}

TEST_F(AccountService, TheStartUpCheckDropsOnlyARefusedToken) {
  int status = 200;
  service.get("/api/auth/me.php", [&](auto&, auto& res) { reply(res, status, "{}"); });
  service.start();
  account::AccountUser user{"u", "e", "h", "f", std::nullopt};
  // Each round saves again and then refreshes. For 200, 403 and 500 the token survives; only the
  // 401 below removes it.
  for (int s : {200, 403, 500}) {
    status = s;
    ASSERT_TRUE(account::save(env(), {service.base() + "/", "tok", user}));
    account::refresh(env());
    EXPECT_EQ(keychain(), "tok") << s;
  }
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  EXPECT_FALSE(requests[0].has_header("User-Agent"));

  status = 401;
  account::refresh(env());
  EXPECT_EQ(keychain(), std::nullopt);
  // After the 401 the file keeps the server and a null user, pretty-printed with a two-space
  // indent, and has no token key.
  EXPECT_EQ(read_file(file()), "{\n  \"server\": \"" + service.base() + "/\",\n  \"user\": null\n}");

  // No server stored: no check, even with a token.
  ASSERT_TRUE(account::save(env(), {std::nullopt, "tok", user}));
  account::refresh(env());
  // The 401 refresh was the fourth request. The refresh with no server stored adds none.
  EXPECT_EQ(service.requests().size(), 4u);
  EXPECT_EQ(keychain(), "tok");
}

// Passwords and tokens go over https only, or in clear to this computer's loopback names.
// The eavesdropper stands for another machine: however its address is spelled, nothing
// reaches it, and a sign-in stored for it (by an earlier version, say) is neither checked
// at start, nor synced, nor revoked there; signing out still drops it.
TEST_F(AccountService, CredentialsAreNotSentInClearToAnotherHost) {
  // The eavesdropper stands for a non-loopback host; it counts connections and records the bytes
  // it hears.
  testing::Eavesdropper other;
  // A client row is needed so that client_sync_to_cloud has something to sync and runs into the
  // server check.
  testing::exec_sql(t, "INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Acme', 'AC', 'acme')");
  const std::string at = other.authority();
  // Every plain-http spelling is refused with kInsecureServer. That includes mixed-case schemes,
  // userinfo naming a loopback host, and a missing "//". A leading space fails earlier, as
  // "builder error".
  const struct {
    std::string server, error;
  } cases[] = {
      {"http://" + at, account::kInsecureServer},
      {"HTTP://" + at + "/", account::kInsecureServer},
      {"hTtP://" + at + "/base/", account::kInsecureServer},
      {"http://127.0.0.1@" + at, account::kInsecureServer},
      {"http://localhost:80@" + at, account::kInsecureServer},
      {"http://[::1]@" + at, account::kInsecureServer},
      {"http:" + at, account::kInsecureServer},
      {" http://" + at, "builder error"},
  };
  const account::AccountUser user{"u", "e", "h", "f", std::nullopt};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(t.invoke("account_signin", signin_args(c.server)).error().text(), c.error);
    EXPECT_EQ(t.invoke("account_signup", R"({"email":"n@b.c","password":"pw","fullName":"N","handle":"n","server":")" +
                                             c.server + R"("})")
                  .error()
                  .text(),
              c.error);
    EXPECT_FALSE(std::filesystem::exists(file()));

    // The server is saved straight to disk, skipping sign-in's check. refresh sends no check to it
    // and keeps the token.
    ASSERT_TRUE(account::save(env(), {c.server, "tok-kept", user}));
    account::refresh(env());
    EXPECT_EQ(keychain(), "tok-kept");
    // Sync refuses with the same error that sign-in gave.
    EXPECT_EQ(t.invoke("client_sync_to_cloud", R"({"clientId":"c1"})").error().text(), c.error);
    // Sign-out succeeds without contacting the server, reports the stored server and clears the
    // keychain.
    auto out = t.invoke("account_signout");
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(answer(out)["server"], c.server);
    EXPECT_EQ(keychain(), std::nullopt);
    // Removing the file resets state, so the next case's existence check holds again.
    std::filesystem::remove(file());
  }
  // Across all cases, the eavesdropper got no connection and heard nothing.
  EXPECT_EQ(other.connections(), 0u);
  EXPECT_EQ(other.heard(), "");
}

// An https service that sends every call on to plain http elsewhere: the account and sync
// clients follow no redirect, so the credentials stay with the service they were sent to.
TEST(AccountServiceTls, RedirectsToPlainHttpAreNotFollowed) {
  testing::Eavesdropper other;
  testing::TestCertificates certs;
  FakeService service(certs);
  const std::string elsewhere = "http://" + other.authority();
  // Makes a handler that redirects to the same path on the plain-http eavesdropper, with the given
  // status. status is captured by value because each handler outlives this call.
  auto send_on = [&](int status) {
    return [&, status](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(elsewhere + req.path, status);
    };
  };
  for (const char* path : {"/api/auth/login.php", "/api/auth/register.php", "/api/auth/logout.php", "/api/sync.php"})
    service.post(path, send_on(307));
  service.get("/api/auth/me.php", send_on(302));
  service.start();
  TestApp t;
  // Trusting the test CA lets TLS to the fake service succeed, so only redirect handling is under
  // test.
  t.app().net.service_ca_pem = certs.ca_pem();
  testing::exec_sql(t, "INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Acme', 'AC', 'acme')");
  account::Env env{t.app().paths(), &t.keychain(), t.tools(), t.app().net};

  // Shared tail that closes the password string and adds the server field. Both sign-in and
  // sign-up args end with it.
  const std::string server = R"(","server":")" + service.base() + R"("})";
  EXPECT_EQ(t.invoke("account_signin", R"({"email":"a@b.c","password":"pw)" + server).error().text(),
            "HTTP 307 Temporary Redirect");
  EXPECT_EQ(t.invoke("account_signup", R"({"email":"n@b.c","fullName":"N","handle":"n","password":"pw)" + server)
                .error()
                .text(),
            "HTTP 307 Temporary Redirect");
  ASSERT_TRUE(account::save(env, {service.base(), "tok", account::AccountUser{"u", "e", "h", "f", std::nullopt}}));
  account::refresh(env);
  EXPECT_EQ(*t.keychain().read(), "tok");
  auto sync = t.invoke("client_sync_to_cloud", R"({"clientId":"c1"})");
  ASSERT_FALSE(sync);
  // rfind at position 0 is a prefix test: only the start of the sync error is fixed.
  EXPECT_EQ(sync.error().text().rfind("Server-Fehler (307 Temporary Redirect)", 0), 0u) << sync.error().text();
  ASSERT_TRUE(t.invoke("account_signout"));
  EXPECT_EQ(*t.keychain().read(), std::nullopt);

  // Five requests reached the https service: login, register, the me check at refresh, sync and
  // logout. None went on to the redirect target.
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_EQ(other.connections(), 0u);
}

TEST(AccountTransport, OnlyHttpsOrLoopbackMayCarryCredentials) {
  const char* allowed[] = {
      "https://velmora.test/api/auth/login.php",
      "HTTPS://velmora.test/x",
      "http://127.0.0.1:8080/api/sync.php",
      "http://127.0.0.1",
      "http://localhost/api",
      "http://LocalHost:1/x",
      "http://[::1]:9/x?y",
      "http://[::1]#z",
      // What follows the host ends it, in the client's reading too.
      "http://127.0.0.1#@evil.test/",
      "http://localhost?@evil.test/",
      // Not addresses the client sends anything to: it answers "builder error" itself.
      "",
      "ftp://x.test",
      "velmora.test",
      " http://velmora.test/",
      "\thttp://velmora.test/",
  };
  for (const char* url : allowed) EXPECT_TRUE(account::require_secure(url)) << url;
  // Refused are other hosts, malformed http forms, userinfo before or around the host,
  // loopback-like prefixes of other names, a trailing dot, numeric or expanded loopback spellings,
  // and bad ports. Each gives kInsecureServer.
  const char* refused[] = {
      "http://velmora.test/api/auth/login.php",
      "HTTP://velmora.test/",
      "http://127.0.0.2:80/",
      "http://10.0.0.1/",
      "http:/velmora.test/",
      "http:velmora.test",
      "http://localhost@evil.test/",
      "http://127.0.0.1@evil.test/",
      "http://user:pw@127.0.0.1/",
      "http://localhost.evil.test/",
      "http://127.0.0.1.evil.test/",
      "http://localhost.evil/",
      "http://localhost./",
      // Other spellings of loopback addresses: not the names credentials may go to in clear.
      "http://127.1/",
      "http://2130706433/",
      "http://[0:0::1]/",
      "http://[::ffff:127.0.0.1]/",
      "http://[::1].evil.test/",
      "http://[::1",
      "http://127.0.0.1:/",
      "http://127.0.0.1:8080x/",
      "http://127.0.0.1\\@evil.test/",
      "http://",
  };
  for (const char* url : refused) {
    auto r = account::require_secure(url);
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().text(), account::kInsecureServer) << url;
  }
}

TEST(AccountStartUp, ARefusedTokenIsDroppedAtStart) {
  FakeService service;
  service.get("/api/auth/me.php", [](auto&, auto& res) { reply(res, 401, R"({"error":"expired"})"); });
  service.start();
  // The setup callback writes the file and token before start-up. The single me.php request
  // counted below is therefore the start-up check, and its 401 drops the token.
  TestApp t([&](testing::App& app) {
    write_file(*app.paths().home() / "Velmora" / "Library" / "account.json",
               R"({"server":")" + service.base() + R"(","user":)" + kUser + "}");
    ASSERT_TRUE(app.keychain->store("tok-old"));
  });
  EXPECT_EQ(service.requests().size(), 1u);
  // Status shows signed out even though the file held a user.
  EXPECT_EQ(*t.invoke("account_status"), R"({"signed_in":false,"user":null,"server":")" + service.base() + "\"}");
  EXPECT_EQ(*t.keychain().read(), std::nullopt);
}

// Account calls trust the embedded roots only; a test CA is trusted when given instead.
TEST(AccountServiceTls, VerifiesTheServiceCertificate) {
  testing::TestCertificates certs;
  FakeService service(certs);
  service.post("/api/auth/login.php", [](auto&, auto& res) { reply(res, 200, auth_body("tok-tls")); });
  service.start();
  TestApp t;
  std::string args = R"({"email":"a@b.c","password":"pw","server":")" + service.base() + R"("})";
  // Without the test CA, the service certificate is rejected, and the error reads like any failure
  // to send.
  EXPECT_EQ(t.invoke("account_signin", args).error().text(),
            "error sending request for url (" + service.base() + "/api/auth/login.php)");
  // The CA set on the same app applies from the next call on. Only the second sign-in reaches the
  // service, so the count is 1.
  t.app().net.service_ca_pem = certs.ca_pem();
  auto r = t.invoke("account_signin", args);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(answer(r)["signed_in"], true);
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace velmora
