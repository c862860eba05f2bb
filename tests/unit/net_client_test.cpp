// The HTTP client: its failure texts, time-outs, headers, trust and reply decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/http_client.h"
#include "net/roots.h"
#include "support/fake_service.h"

namespace velmora::net {
namespace {

using testing::FakeService;

// Dereferences make_client's result without a check, so every test here relies on client
// construction succeeding for the options it passes.
std::unique_ptr<HttpClient> client(ClientOptions o = {}) { return std::move(*make_client(o)); }

TEST(HttpClient, AddressesThatAreNoHttpUrlsAreBuilderErrors) {
  // Each address lacks an http or https scheme, lacks a host or has a blank in the host. All fail
  // before any connection, with the same text.
  for (std::string url : {"", "/api/auth/login.php", "api.velmora.cloud/x", "ftp://x.test/", "file:///etc/passwd",
                          "http://", "https://exa mple.com/"}) {
    auto r = client()->send(Request{"GET", url});
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().text(), "builder error") << url;
  }
}

TEST(HttpClient, TimeOutsAndRefusedConnectionsAreSendErrors) {
  FakeService service;
  std::promise<void> gave_up;  // the reply waits until the client has given up on it
  // The future is shared so the lambda can hold a copy. Releasing it after send returns lets the
  // handler finish instead of holding the server for ten seconds.
  service.get("/slow", [late = gave_up.get_future().share()](auto&, httplib::Response& res) {
    late.wait_for(std::chrono::seconds(10));
    res.set_content("late", "text/plain");
  });
  service.start();
  ClientOptions o;
  o.timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto r = client(o)->send(Request{"GET", service.base() + "/slow"});
  gave_up.set_value();
  // The 1200 ms bound shows the client gave up near its 200 ms time-out rather than waiting for
  // the late reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error sending request for url (" + service.base() + "/slow)");

  // closed_port gives a port with nothing listening. A refused connection reports the same text as
  // a time-out.
  std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x";
  EXPECT_EQ(client()->send(Request{"GET", closed}).error().text(), "error sending request for url (" + closed + ")");
}

TEST(HttpClient, SendsOnlyTheHeadersItIsGiven) {
  FakeService service;
  service.post("/p", [](auto&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  service.start();
  ClientOptions o;
  o.user_agent = "Agent/1";
  Request req{"POST", service.base() + "/p"};
  req.bearer = "secret";
  req.body = std::string(5000, 'a');  // large enough that curl would ask for 100-continue
  req.headers.emplace_back("Content-Type", "text/plain");
  auto r = client(o)->send(req);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{}");
  EXPECT_EQ(r->content_type, "application/json");

  // Authorization is built from req.bearer with the Bearer prefix, and no Expect header is sent
  // even for a 5000-byte body.
  auto seen = service.requests().at(0);
  EXPECT_EQ(seen.header("User-Agent"), "Agent/1");
  EXPECT_EQ(seen.header("Authorization"), "Bearer secret");
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");
  EXPECT_FALSE(seen.has_header("Expect"));
  EXPECT_EQ(seen.body.size(), 5000u);

  // A client with no user agent and a request with no body send neither User-Agent nor
  // Content-Type, but still state Content-Length 0.
  ASSERT_TRUE(client()->send(Request{"POST", service.base() + "/p"}));
  seen = service.requests().at(1);
  EXPECT_FALSE(seen.has_header("User-Agent"));
  EXPECT_FALSE(seen.has_header("Content-Type"));
  EXPECT_EQ(seen.header("Content-Length"), "0");
}

TEST(HttpClient, TrustsTheEmbeddedRootsOrExactlyTheGivenOnes) {
  // The embedded bundle is PEM text holding more than a hundred roots.
  EXPECT_GT(embedded_root_count(), 100u);
  EXPECT_EQ(embedded_roots().substr(0, 27), "-----BEGIN CERTIFICATE-----");

  testing::TestCertificates certs;
  FakeService service(certs);
  service.get("/ok", [](auto&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  service.start();
  Request req{"GET", service.base() + "/ok"};
  // The test CA is in neither the embedded nor the system store, so both fail with the send error.
  for (Roots roots : {Roots::Embedded, Roots::System}) {
    ClientOptions o;
    o.roots = roots;
    EXPECT_EQ(client(o)->send(req).error().text(), "error sending request for url (" + req.url + ")");
  }
  // With ca_pem set, the given CA is trusted and the same request succeeds.
  ClientOptions o;
  o.ca_pem = certs.ca_pem();
  auto r = client(o)->send(req);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "fine");
  // The certificate names 127.0.0.1 only.
  Request by_name{"GET", "https://localhost:" + std::to_string(service.port()) + "/ok"};
  // Host name checking stays on: the CA alone is not enough for a name the certificate lacks.
  EXPECT_FALSE(client(o)->send(by_name));
}

TEST(HttpClient, StreamsTheBodyToASink) {
  FakeService service;
  service.get("/big",
              [](auto&, httplib::Response& res) { res.set_content(std::string(100000, 'z'), "application/x"); });
  service.get("/gone", [](auto&, httplib::Response& res) {
    res.status = 410;
    res.set_content("gone", "text/plain");
  });
  service.start();
  size_t got = 0;
  std::optional<uint64_t> total;
  // With a sink, each chunk is passed along with the status and the announced total, and the body
  // in the result stays empty.
  auto r = client()->send(Request{"GET", service.base() + "/big"},
                          [&](std::string_view chunk, int status, auto t) -> Result<void> {
                            EXPECT_EQ(status, 200);
                            got += chunk.size();
                            total = t;
                            return {};
                          });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, 100000u);
  EXPECT_EQ(total, 100000u);
  EXPECT_TRUE(r->body.empty());

  auto refused =
      client()->send(Request{"GET", service.base() + "/gone"}, [](std::string_view, int status, auto) -> Result<void> {
        // A failing sink ends the transfer and its error text becomes the send error, which lets
        // the caller refuse non-200 replies.
        if (status != 200) return fail("refused " + std::to_string(status));
        return {};
      });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "refused 410");
}

// Nothing but visible ASCII (blanks and tabs inside values) goes into a header: a CR LF
// would end the line and forge headers of its own.
TEST(HttpClient, HeadersThatCouldInjectAreRefusedBeforeSending) {
  FakeService service;
  service.get("/h", [](auto&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  service.start();
  struct Case {
    const char* what;
    std::optional<std::string> bearer;
    std::pair<std::string, std::string> header;
    std::optional<std::string> agent;
  } cases[] = {
      {"CR LF token", "abc\r\nX-Injected: yes", {"Accept", "*/*"}, std::nullopt},
      {"LF in a value", std::nullopt, {"Accept", "a\nX-Injected: yes"}, std::nullopt},
      {"NUL in a value", std::nullopt, {"Accept", std::string("a\0b", 3)}, std::nullopt},
      {"non-ASCII token", "t\xC3\xB6k", {"Accept", "*/*"}, std::nullopt},
      {"blank in a token", "a b", {"Accept", "*/*"}, std::nullopt},
      {"colon in a name", std::nullopt, {"X-A: b", "c"}, std::nullopt},
      {"CR in the user agent", std::nullopt, {"Accept", "*/*"}, "Agent/1\rX-Injected: yes"},
  };
  // Each case puts one bad byte or blank into the bearer token, a header or the user agent.
  for (const auto& c : cases) {
    ClientOptions o;
    o.user_agent = c.agent;
    Request req{"GET", service.base() + "/h"};
    req.bearer = c.bearer;
    req.headers.push_back(c.header);
    auto r = client(o)->send(req);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), "builder error") << c.what;
  }
  // All seven were refused before sending: the service saw no request at all.
  EXPECT_TRUE(service.requests().empty());
  // Blanks and tabs inside a value are fine.
  Request ok{"GET", service.base() + "/h"};
  ok.headers.emplace_back("X-Note", "a b\tc");
  ASSERT_TRUE(client()->send(ok));
  // The value arrives byte for byte, blanks and tab included.
  EXPECT_EQ(service.requests().at(0).header("X-Note"), "a b\tc");
}

// A reply body is held to the cap whether it is announced, endless, kept or streamed; the
// memory it takes is the cap's, not the reply's.
TEST(HttpClient, RepliesAreHeldToTheirCap) {
  FakeService service;
  // /huge is 200 MiB and /endless never ends.
  service.get("/huge", [](auto&, httplib::Response& res) { testing::send_huge(res, uint64_t{200} << 20); });
  service.get("/endless", [](auto&, httplib::Response& res) { testing::send_endless(res); });
  // /exact is exactly kServiceReplyCap bytes, to show that a reply at the cap itself is still
  // accepted by a default client.
  service.get("/exact", [](auto&, httplib::Response& res) { testing::send_huge(res, kServiceReplyCap); });
  service.start();
  // Peak memory is reset first so that the check after the loop measures only these transfers.
  testing::reset_peak_memory();
  uint64_t before = testing::resident_memory_bytes();
  for (std::string path : {"/huge", "/endless"}) {
    Request req{"GET", service.base() + path};
    auto kept = client()->send(req);
    ASSERT_FALSE(kept) << path;
    EXPECT_EQ(kept.error().text(), "the reply is larger than 1 MiB") << path;
    ClientOptions small;
    // max_body lowers the cap, and it applies to streamed replies as well as kept ones.
    small.max_body = 100000;
    uint64_t streamed = 0;
    auto sunk = client(small)->send(req, [&](std::string_view chunk, int, auto) -> Result<void> {
      streamed += chunk.size();
      return {};
    });
    ASSERT_FALSE(sunk) << path;
    EXPECT_EQ(sunk.error().text(), "the reply is larger than 100000 bytes") << path;
    // The sink never sees more than the cap, so the transfer stops at the limit.
    EXPECT_LE(streamed, 100000u) << path;
  }
  // Four oversized transfers together raise the peak by less than 24 MiB, far below the 200 MiB of
  // /huge.
  EXPECT_LT(testing::peak_memory_bytes(), before + (uint64_t{24} << 20));
  auto exact = client()->send(Request{"GET", service.base() + "/exact"});
  ASSERT_TRUE(exact) << exact.error().text();
  EXPECT_EQ(exact->body.size(), kServiceReplyCap);
}

// /trickle is far below the 1000-bytes-per-second floor and ends on it. /steady stays above the
// floor, so only the 1.5 s total time-out ends it. Each error text names the limit that ended its
// reply.
TEST(HttpClient, TricklingAndOverlongRepliesEnd) {
  FakeService service;
  service.get("/trickle",
              [](auto&, httplib::Response& res) { testing::send_trickle(res, 10, std::chrono::milliseconds(100)); });
  service.get("/steady",
              [](auto&, httplib::Response& res) { testing::send_trickle(res, 4096, std::chrono::milliseconds(20)); });
  service.start();
  struct Case {
    const char* path;
    ClientOptions options;
    std::string error;
  } cases[] = {
      {"/trickle",
       {.low_speed = {1000, std::chrono::seconds(1)}},
       "the reply came slower than 1000 bytes per second for 1 s"},
      {"/steady",
       {.timeout = std::chrono::milliseconds(1500), .low_speed = {1000, std::chrono::seconds(1)}},
       "the reply took longer than 1.5 s"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = client(c.options)->send(Request{"GET", service.base() + c.path});
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().text(), c.error) << c.path;
    // Both end well within 4 s, so neither limit is waited out past its window.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.path;
  }
}

// Redirects are followed to https addresses only; a client that does not follow them sees
// the redirect as its reply.
TEST(HttpClient, RedirectsAreFollowedToHttpsOnly) {
  FakeService plain;
  plain.get("/x", [](auto&, httplib::Response& res) { res.set_content("plain", "text/plain"); });
  plain.start();
  testing::TestCertificates certs;
  FakeService tls(certs);
  tls.get("/to-http", [&](auto&, httplib::Response& res) { res.set_redirect(plain.base() + "/x"); });
  tls.get("/to-https", [&](auto&, httplib::Response& res) { res.set_redirect(tls.base() + "/ok"); });
  tls.get("/ok", [](auto&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  tls.start();
  ClientOptions o;
  o.ca_pem = certs.ca_pem();
  o.follow_redirects = true;
  // The https service redirects to the plain one. The refusal names the target, and
  // plain.requests() shows the target was never contacted.
  auto refused = client(o)->send(Request{"GET", tls.base() + "/to-http"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "refused a redirect to " + plain.base() + "/x: only https is followed");
  EXPECT_TRUE(plain.requests().empty());
  auto followed = client(o)->send(Request{"GET", tls.base() + "/to-https"});
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->body, "fine");

  // Without following, the 302 is returned as a successful reply.
  o.follow_redirects = false;
  auto seen = client(o)->send(Request{"GET", tls.base() + "/to-http"});
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->status, 302);
}

// Sets environment variables (or removes them, for none) while it lives.
class EnvironmentSet {
 public:
  // Records each variable's prior value, or its absence, before setting it, so the destructor can
  // put back what was there.
  explicit EnvironmentSet(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  // Restores the values in the same order they were set.
  ~EnvironmentSet() {
    for (const auto& [name, value] : old_) set(name, value);
  }
  // Copying is deleted so the restore runs once.
  EnvironmentSet(const EnvironmentSet&) = delete;
  EnvironmentSet& operator=(const EnvironmentSet&) = delete;

 private:
  // An empty optional unsets the variable; setenv's last argument of 1 overwrites an existing
  // value.
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  // Prior values in setting order, with nullopt for a variable that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// A proxy the environment names is another machine: this computer's own addresses are
// reached directly, so that what is sent to them in clear stays here. Other addresses
// still go through the proxy.
TEST(HttpClient, LoopbackAddressesAreReachedPastAnyProxy) {
  // The eavesdropper counts the connections it accepts and keeps what it heard.
  testing::Eavesdropper proxy;
  const std::string via = "http://" + proxy.authority();
  // Upper- and lower-case proxy variables point at the eavesdropper and both no_proxy forms are
  // removed, so any direct connection comes from the client's own loopback rule.
  EnvironmentSet env({{"http_proxy", via},
                      {"https_proxy", via},
                      {"HTTPS_PROXY", via},
                      {"all_proxy", via},
                      {"ALL_PROXY", via},
                      {"no_proxy", std::nullopt},
                      {"NO_PROXY", std::nullopt}});
  FakeService plain;
  plain.get("/x", [](auto&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  plain.start();
  testing::TestCertificates certs;
  FakeService tls(certs);
  tls.get("/x", [](auto&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  tls.start();
  const std::string port = std::to_string(plain.port());
  ClientOptions o;
  o.ca_pem = certs.ca_pem();
  // Loopback in several spellings: the service's own base, localhost, the short form 127.1,
  // upper-case LOCALHOST and https.
  for (const std::string& url : {plain.base() + "/x", "http://localhost:" + port + "/x", "http://127.1:" + port + "/x",
                                 "http://LOCALHOST:" + port + "/x", tls.base() + "/x"}) {
    auto r = client(o)->send(Request{"GET", url});
    ASSERT_TRUE(r) << url << ": " << r.error().text();
    EXPECT_EQ(r->body, "here") << url;
  }
  // No connection reached the proxy for any of them.
  EXPECT_EQ(proxy.connections(), 0u);

  // The proxy is in force for the rest (it answers nothing, so the request fails).
  EXPECT_FALSE(client(o)->send(Request{"GET", "http://velmora.invalid/x"}));
  // A name that is not loopback did go to the proxy.
  EXPECT_EQ(proxy.connections(), 1u);
  // A proxied request carries the full URL in its request line, and the recorded bytes start with
  // that line.
  EXPECT_EQ(proxy.heard().rfind("GET http://velmora.invalid/x HTTP/1.1\r\n", 0), 0u) << proxy.heard();
}

// A code is followed by its reason phrase, and a code without one gets a fixed placeholder.
TEST(HttpText, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

// Without a charset the body is read as UTF-8 with a leading byte-order mark dropped. A named
// charset is converted to UTF-8, and bytes invalid in it become U+FFFD (EF BF BD). An unknown
// charset falls back to UTF-8, and a byte-order mark overrides the declared charset.
TEST(HttpText, BodiesAreDecodedByTheirCharset) {
  struct Case {
    std::string type, body, text;
  } cases[] = {
      {"application/json", "{\"a\":\"\xC3\xA4\"}", "{\"a\":\"\xC3\xA4\"}"},
      {"", "\xEF\xBB\xBF{}", "{}"},
      {"text/plain; charset=ISO-8859-1", "Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
      {"text/plain; charset=\"utf-8\"",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"text/plain; charset=utf-16le", std::string("h\0i\0", 4), "hi"},
      {"text/plain; charset=iso-8859-1", std::string("\xFF\xFEh\0", 4), "h"},  // the byte-order mark wins
      {"text/plain; charset=no-such-charset", "ok\xC3", "ok\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    Response r;
    r.content_type = c.type;
    r.body = c.body;
    EXPECT_EQ(body_text(r), c.text) << c.type;
  }
}

}  // namespace
}  // namespace velmora::net
