// The HTTP client: its failure texts, time-outs, headers, trust and reply decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/http_client.h"
#include "net/roots.h"
#include "support/fake_service.h"

namespace velmora::net {
namespace {

using testing::FakeService;

std::unique_ptr<HttpClient> client(ClientOptions o = {}) { return std::move(*make_client(o)); }

TEST(HttpClient, AddressesThatAreNoHttpUrlsAreBuilderErrors) {
  for (std::string url : {"", "/api/auth/login.php", "api.velmora.cloud/x", "ftp://x.test/", "file:///etc/passwd",
                          "http://", "https://exa mple.com/"}) {
    auto r = client()->send(Request{"GET", url});
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().text(), "builder error") << url;
  }
}

TEST(HttpClient, TimeOutsAndRefusedConnectionsAreSendErrors) {
  FakeService service;
  service.get("/slow", [](auto&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  service.start();
  ClientOptions o;
  o.timeout = std::chrono::milliseconds(200);
  auto start = std::chrono::steady_clock::now();
  auto r = client(o)->send(Request{"GET", service.base() + "/slow"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "error sending request for url (" + service.base() + "/slow)");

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

  auto seen = service.requests().at(0);
  EXPECT_EQ(seen.header("User-Agent"), "Agent/1");
  EXPECT_EQ(seen.header("Authorization"), "Bearer secret");
  EXPECT_EQ(seen.header("Content-Type"), "text/plain");
  EXPECT_FALSE(seen.has_header("Expect"));
  EXPECT_EQ(seen.body.size(), 5000u);

  ASSERT_TRUE(client()->send(Request{"POST", service.base() + "/p"}));
  seen = service.requests().at(1);
  EXPECT_FALSE(seen.has_header("User-Agent"));
  EXPECT_FALSE(seen.has_header("Content-Type"));
  EXPECT_EQ(seen.header("Content-Length"), "0");
}

TEST(HttpClient, TrustsTheEmbeddedRootsOrExactlyTheGivenOnes) {
  EXPECT_GT(embedded_root_count(), 100u);
  EXPECT_EQ(embedded_roots().substr(0, 27), "-----BEGIN CERTIFICATE-----");

  testing::TestCertificates certs;
  FakeService service(certs);
  service.get("/ok", [](auto&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
  service.start();
  Request req{"GET", service.base() + "/ok"};
  for (Roots roots : {Roots::Embedded, Roots::System}) {
    ClientOptions o;
    o.roots = roots;
    EXPECT_EQ(client(o)->send(req).error().text(), "error sending request for url (" + req.url + ")");
  }
  ClientOptions o;
  o.ca_pem = certs.ca_pem();
  auto r = client(o)->send(req);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->body, "fine");
  // The certificate names 127.0.0.1 only.
  Request by_name{"GET", "https://localhost:" + std::to_string(service.port()) + "/ok"};
  EXPECT_FALSE(client(o)->send(by_name));
}

TEST(HttpClient, StreamsTheBodyToASink) {
  FakeService service;
  service.get("/big", [](auto&, httplib::Response& res) { res.set_content(std::string(100000, 'z'), "application/x"); });
  service.get("/gone", [](auto&, httplib::Response& res) {
    res.status = 410;
    res.set_content("gone", "text/plain");
  });
  service.start();
  size_t got = 0;
  std::optional<uint64_t> total;
  auto r = client()->send(Request{"GET", service.base() + "/big"}, [&](std::string_view chunk, int status, auto t) -> Result<void> {
    EXPECT_EQ(status, 200);
    got += chunk.size();
    total = t;
    return {};
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(got, 100000u);
  EXPECT_EQ(total, 100000u);
  EXPECT_TRUE(r->body.empty());

  auto refused = client()->send(Request{"GET", service.base() + "/gone"},
                                [](std::string_view, int status, auto) -> Result<void> {
                                  if (status != 200) return fail("refused " + std::to_string(status));
                                  return {};
                                });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "refused 410");
}

TEST(HttpText, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(HttpText, BodiesAreDecodedByTheirCharset) {
  struct Case {
    std::string type, body, text;
  } cases[] = {
      {"application/json", "{\"a\":\"\xC3\xA4\"}", "{\"a\":\"\xC3\xA4\"}"},
      {"", "\xEF\xBB\xBF{}", "{}"},
      {"text/plain; charset=ISO-8859-1", "Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
      {"text/plain; charset=\"utf-8\"", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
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
