// The local plug-in bridge: its replies as functions of the library, and the server driven
// over real sockets by a Beast client, by Node's WebSocket client and, for the port-in-use
// case, by a second test host.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <regex>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/messages.h"
#include "db/database.h"
#include "support/library_helpers.h"
#include "support/stderr_file.h"

namespace velmora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::create_client;
using testing::exec_sql;
using testing::read_file;
using testing::StderrFile;
using testing::TempDir;
using testing::TestApp;
using testing::write_file;

// Sent by the server as the first message on each accepted connection, before any request; the
// tests read it right after the handshake to show the connection is live.
constexpr const char* kWelcome = R"({"formatVersion":1,"sdk":"VLMSDK_v1","type":"welcome"})";

// Calls the message handler directly, with no socket, over the test app's state and paths; an
// empty optional means the bridge would send nothing back for that request.
std::optional<std::string> ask(TestApp& t, const std::string& request) {
  return bridge::handle_message(bridge::Handle{*t.app().state(), t.app().paths()}, request);
}

// A plain synchronous WebSocket client.
class Client {
 public:
  // Connects to loopback and runs the WebSocket handshake; a failed handshake is kept in ec_
  // instead of thrown, so refusal tests can inspect it. The Origin header is set only when one is
  // given, so the default sends a request with no origin at all.
  explicit Client(uint16_t port, std::optional<std::string> origin = std::nullopt) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(beast::get_lowest_layer(ws_), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      if (origin) req.set(beast::http::field::origin, *origin);
    }));
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/", ec_);
  }
  const boost::system::error_code& handshake_error() const { return ec_; }
  // The client's own ephemeral port, needed to build the peer address the server writes in its
  // connect and disconnect lines.
  uint16_t local_port() { return beast::get_lowest_layer(ws_).local_endpoint().port(); }
  // Blocks until one whole message arrives; with no error_code passed, a closed connection or read
  // error throws.
  std::string read() {
    beast::flat_buffer b;
    ws_.read(b);
    return beast::buffers_to_string(b.data());
  }
  // The binary flag sticks on the stream, so a later send with the default resets it to text.
  void send(const std::string& text, bool binary = false) {
    ws_.binary(binary);
    ws_.write(asio::buffer(text));
  }
  std::string call(const std::string& text) {
    send(text);
    return read();
  }
  // Closes the TCP socket underneath, so the server sees the connection end abruptly.
  void drop() { beast::get_lowest_layer(ws_).close(); }  // no close frame

 private:
  // io_ is declared before ws_, which is built from it in the constructor's initializer list;
  // reordering would hand ws_ an unconstructed context.
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_;
  boost::system::error_code ec_;
};

// Each case pairs a request with its exact reply, or nullopt where the bridge stays silent: a
// wrong-case type, a missing or numeric type, non-object or unparsable text, an unknown type and
// list-assets without a string clientId all get nothing. Extra fields such as q and id on ping are
// ignored.
TEST(BridgeMessages, PingHelloAndEverythingThatGetsNoReply) {
  TestApp t;
  struct Case {
    std::string request;
    std::optional<std::string> reply;
  };
  const Case cases[] = {
      {R"({"type":"ping","q":"echo me","id":7})", R"({"type":"pong"})"},
      {R"({"type":"hello","version":"2"})", R"({"type":"ack"})"},
      {R"({"type":"PING"})", std::nullopt},
      {R"({"q":"acme"})", std::nullopt},
      {R"({"type":1})", std::nullopt},
      {R"(["ping"])", std::nullopt},
      {R"(ping)", std::nullopt},
      {R"({"type":"ping")", std::nullopt},
      {R"({"type":"subscribe"})", std::nullopt},
      {R"({"type":"search"})", R"({"hits":[],"type":"search-result"})"},
      {R"({"type":"list-assets"})", std::nullopt},
      {R"({"type":"list-assets","clientId":5})", std::nullopt},
      {R"({"type":"list-assets","clientId":"nobody"})", R"({"assets":[],"type":"assets"})"},
      {R"({"type":"library-info"})",
       R"({"info":{"asset_count":0,"client_count":0,"format_version":1,"sdk":"VLMSDK_v1"},"type":"library-info"})"},
      {R"({"type":"list-clients"})", R"({"clients":[],"type":"clients"})"},
  };
  // Streaming the request names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(ask(t, c.request), c.reply) << c.request;
}

// All 45 clients match "acme", so the limit alone decides how many hits come back.
TEST(BridgeMessages, SearchLimits) {
  TestApp t;
  for (int i = 0; i < 45; ++i) create_client(t, "Acme " + std::to_string(i), "A" + std::to_string(i));
  // Returns -1 when there is no reply, so a silent bridge fails the comparison instead of crashing
  // on a parse.
  auto hits = [&](const std::string& limit) {
    auto reply = ask(t, R"({"type":"search","q":"acme","limit":)" + limit + "}");
    if (!reply) return -1;
    auto v = json::parse(*reply);
    return static_cast<int>((*v)["hits"].size());
  };
  EXPECT_EQ(hits("5"), 5);
  // Only a plain integer in range is taken as a limit: a fraction, a string, null, exponent form
  // and a value above the signed 64-bit range all fall back to 40 hits.
  for (const char* fallback : {"2.5", "\"5\"", "null", "5e0", "18446744073709551615"})
    EXPECT_EQ(hits(fallback), 40) << fallback;
  // A negative limit yields no hits, while the signed 64-bit maximum returns all 45.
  EXPECT_EQ(hits("-1"), 0);
  EXPECT_EQ(hits("9223372036854775807"), 45);

  // Hits are objects with sorted keys and every key present.
  auto reply = ask(t, R"({"type":"search","q":"acme 7","limit":1})");
  ASSERT_TRUE(reply);
  // The first 23 characters show each hit opens with client_id, the first key in sorted order; the
  // id's value is generated, so only the text after it is matched.
  EXPECT_EQ(reply->substr(0, 23), R"({"hits":[{"client_id":")");
  EXPECT_NE(reply->find(R"(","kind":"client","label":"Acme 7","sub":null,"swatch":null}],"type":"search-result"})"),
            std::string::npos)
      << *reply;
}

// Three clients and four assets for c1; c3 gets a blob status and i1 a blob format, rows the
// bridge must step over rather than fail on.
class BridgeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    exec_sql(t_,
             "INSERT INTO clients (id, name, short_name, slug, category, brand_color, pinned, updated_at) VALUES"
             " ('c1', 'Acme', 'AC', 'acme', 'Retail', '#112233', 0, '2024-01-02 00:00:00'),"
             " ('c2', 'Borealis', 'BO', 'borealis', NULL, NULL, 1, '2024-01-01 00:00:00'),"
             " ('c3', 'Broken', 'BR', 'broken', NULL, NULL, 0, '2023-01-01 00:00:00')");
    // Set after the insert, so the stored status is a blob rather than text.
    exec_sql(t_, "UPDATE clients SET status = X'00' WHERE id = 'c3'");
    exec_sql(t_,
             "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, sort) VALUES"
             " ('l2', 'c1', 'logo', NULL, 'Second', 'PNG', 'ab12cd', 1, 1),"
             " ('l1', 'c1', 'logo', 'primary', 'First', 'SVG', 'ab12ef', 1, 0),"
             " ('f1', 'c1', 'font', NULL, 'Sans', 'OTF', 'cd34', 1, 0),"
             " ('i1', 'c1', 'icon', 'ui', 'Blob', X'00ff', 'ef56', 1, 0)");
  }
  // The library root as text, for building the expected file_url values.
  std::string library() { return t_.library().string(); }

  TestApp t_;
};

// The logos come back by sort (l1 with sort 0 before l2 with sort 1), not insert order. Each
// file_url is the library root, content, the first two characters of the hash, then the whole
// hash: ab12ef gives content/ab/ab12ef.
TEST_F(BridgeLibrary, ListAssetsByKindAndAll) {
  const std::string l = library();
  EXPECT_EQ(ask(t_, R"({"type":"list-assets","clientId":"c1","kind":"logo"})"),
            R"({"assets":[{"file_url":"file://)" + l +
                R"(/content/ab/ab12ef","format":"SVG","id":"l1","name":"First",)"
                R"("sha256":"ab12ef","sub_kind":"primary"},{"file_url":"file://)" +
                l +
                R"(/content/ab/ab12cd","format":"PNG",)"
                R"("id":"l2","name":"Second","sha256":"ab12cd","sub_kind":null}],"type":"assets"})");
  // kind null or absent: every kind, by kind then sort; the blob-format row is left out.
  for (const char* req :
       {R"({"type":"list-assets","clientId":"c1"})", R"({"type":"list-assets","clientId":"c1","kind":null})",
        R"({"type":"list-assets","clientId":"c1","kind":3})"}) {
    // A numeric kind such as 3 is treated like a null or absent kind.
    auto reply = ask(t_, req);
    ASSERT_TRUE(reply) << req;
    auto v = json::parse(*reply);
    std::vector<std::string> ids;
    for (const auto& a : (*v)["assets"]) ids.push_back(a["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"f1", "l1", "l2"})) << req;
  }
}

// 350 icons for c2 with the content folder deleted: the reply stops at 300 assets, and the request
// itself recreates library/content.
TEST_F(BridgeLibrary, ListAssetsStopsAt300AndMakesTheLibraryTree) {
  exec_sql(t_,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 350) "
           "INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes, sort) "
           "SELECT 'm' || i, 'c2', 'icon', 'n', 'SVG', 'aa', 1, i FROM n");
  std::filesystem::remove_all(t_.library() / "content");
  auto v = json::parse(*ask(t_, R"({"type":"list-assets","clientId":"c2"})"));
  EXPECT_EQ((*v)["assets"].size(), 300u);
  EXPECT_TRUE(std::filesystem::is_directory(t_.library() / "content"));
}

// c3, whose status is a blob, is missing from the list yet still counted among 3 clients by
// library-info; Acme's asset_count of 4 includes the blob-format icon that list-assets leaves out.
TEST_F(BridgeLibrary, ListClientsAndCounts) {
  EXPECT_EQ(ask(t_, R"({"type":"list-clients"})"),
            R"({"clients":[{"asset_count":0,"brand_color":null,"category":null,"id":"c2","name":"Borealis",)"
            R"("short_name":"BO","slug":"borealis","status":"active"},{"asset_count":4,"brand_color":"#112233",)"
            R"("category":"Retail","id":"c1","name":"Acme","short_name":"AC","slug":"acme","status":"active"}],)"
            R"("type":"clients"})");
  EXPECT_EQ(
      ask(t_, R"({"type":"library-info"})"),
      R"({"info":{"asset_count":4,"client_count":3,"format_version":1,"sdk":"VLMSDK_v1"},"type":"library-info"})");
}

// The guard is destroyed while the exception unwinds, which poisons the lock for good. After that
// the four database requests get no reply, while ping still answers, both directly and over a
// socket.
TEST(BridgeMessages, APoisonedLockSilencesOnlyTheDatabaseRequests) {
  TestApp t;
  try {
    auto g = t.app().state()->db.lock();
    throw std::runtime_error("a task fails while it holds the lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(t.app().state()->db.poisoned());
  for (const char* req : {R"({"type":"search","q":"a"})", R"({"type":"list-assets","clientId":"c1"})",
                          R"({"type":"library-info"})", R"({"type":"list-clients"})"})
    EXPECT_EQ(ask(t, req), std::nullopt) << req;
  EXPECT_EQ(ask(t, R"({"type":"ping"})"), R"({"type":"pong"})");

  Client c(t.bridge_port());
  ASSERT_FALSE(c.handshake_error());
  EXPECT_EQ(c.read(), kWelcome);
  // The silent list-clients queues nothing, so the next read yields hello's ack; a stray reply
  // would show up here instead.
  c.send(R"({"type":"list-clients"})");
  EXPECT_EQ(c.call(R"({"type":"hello"})"), R"({"type":"ack"})");
}

TEST(BridgeOrigin, WebPagesAreRefused) {
  struct Case {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"file://", true},
      {"FILE://", true},
      {"https://example.com", false},
      {"http://127.0.0.1:8080", false},
      {"HTTP://localhost", false},
      {"wss://example.com", false},
      {"null", false},
      {"", false},
      {"://x", false},
      {"1http://x", false},
  };
  // value_or prints a placeholder for the no-origin case.
  for (const Case& c : cases) EXPECT_EQ(bridge::origin_allowed(c.origin), c.allowed) << c.origin.value_or("(none)");
}

TEST(BridgeServer, GreetsAnswersInOrderAndIgnoresWhatItCannotRead) {
  TestApp t;
  // Zero here would mean the test app's bridge did not start listening.
  ASSERT_NE(t.bridge_port(), 0);
  StderrFile err;
  uint16_t client_port = 0;
  {
    Client c(t.bridge_port());
    ASSERT_FALSE(c.handshake_error()) << c.handshake_error().message();
    client_port = c.local_port();
    EXPECT_EQ(c.read(), kWelcome);
    // The binary frame, the unparsable text and the wrong-case type are all dropped, so the only
    // replies are for search and ping, in the order sent.
    c.send(R"({"type":"ping"})", /*binary=*/true);
    c.send("not json");
    c.send(R"({"type":"PING"})");
    c.send(R"({"type":"search"})");
    c.send(R"({"type":"ping"})");
    EXPECT_EQ(c.read(), R"({"hits":[],"type":"search-result"})");
    EXPECT_EQ(c.read(), R"({"type":"pong"})");
    c.drop();
  }
  const std::string peer = "127.0.0.1:" + std::to_string(client_port);
  // wait_for polls, since the server writes the disconnect line on its own after drop() with no
  // close frame.
  EXPECT_TRUE(err.wait_for("[bridge] adobe plugin disconnected from " + peer + "\n")) << err.text();
  EXPECT_NE(err.text().find("[bridge] adobe plugin connected from " + peer + "\n"), std::string::npos);

  // The listener keeps serving; a local document's origin is served too.
  Client again(t.bridge_port(), "file://");
  ASSERT_FALSE(again.handshake_error());
  EXPECT_EQ(again.read(), kWelcome);
}

// A request whose handler throws while it holds the lock (a seam failing abnormally): one
// line says so, the lock is poisoned for good, and the connection goes on answering.
TEST(BridgeServer, ARequestThatThrowsIsOneLineAndTheConnectionGoesOn) {
  // home() throws; list-assets reaches it while preparing the library tree with the lock held, so
  // the handler throws under the lock.
  struct ThrowingPaths final : platform::Paths {
    std::optional<std::filesystem::path> home() const override { throw std::runtime_error("no home folder"); }
    std::filesystem::path applications() const override { return {}; }
  } paths;
  TempDir dir;
  AppState state(*db::open_library(dir.path()));
  StderrFile err;
  asio::io_context io;
  // Port 0 asks for any free port; run returns the bound port, or nullopt when it cannot listen.
  auto port = bridge::run(io, bridge::Handle{state, paths}, 0);
  ASSERT_TRUE(port);
  // The server runs on its own thread so the blocking client can talk to it; io.stop and join end
  // it once the client is gone.
  std::thread runner([&] { io.run(); });
  {
    Client c(*port);
    ASSERT_FALSE(c.handshake_error());
    EXPECT_EQ(c.read(), kWelcome);
    c.send(R"({"type":"list-assets","clientId":"c1"})");  // makes sure of the library tree: throws
    // The pong shows the connection stayed open after the failing request, and because replies
    // keep order, the failure has been handled before poisoned() is checked.
    EXPECT_EQ(c.call(R"({"type":"ping"})"), R"({"type":"pong"})");
    EXPECT_TRUE(state.db.poisoned());
    c.send(R"({"type":"list-clients"})");  // no reply from a poisoned lock, and no line
    EXPECT_EQ(c.call(R"({"type":"ping"})"), R"({"type":"pong"})");
  }
  io.stop();
  runner.join();
  const std::string text = err.text();
  EXPECT_NE(text.find("[bridge] request failed: no home folder\n"), std::string::npos) << text;
  // find equals rfind only when the text occurs at most once, so the later list-clients on the
  // poisoned lock wrote no second line.
  EXPECT_EQ(text.find("request failed"), text.rfind("request failed")) << text;
}

TEST(BridgeServer, RefusesHandshakesFromWebPagesWithoutALine) {
  TestApp t;
  StderrFile err;
  for (const char* origin : {"https://evil.example", "null", "http://127.0.0.1"}) {
    Client c(t.bridge_port(), std::string(origin));
    // Each refused handshake fails with upgrade_declined rather than connecting and closing.
    EXPECT_EQ(c.handshake_error(), websocket::error::upgrade_declined) << origin;
  }
  Client ok(t.bridge_port());
  ASSERT_FALSE(ok.handshake_error());
  EXPECT_EQ(ok.read(), kWelcome);
  // The same find and rfind check: one "connected" line, for the accepted client, so refusals are
  // logged nowhere.
  EXPECT_EQ(err.text().find("connected"), err.text().rfind("connected"))  // only the accepted one
      << err.text();
}

// Binding the port the test app already holds makes run return nullopt with exactly one line, and
// the first listener goes on serving.
TEST(BridgeServer, ASecondListenerOnTheSamePortGivesUpAlone) {
  TestApp t;
  asio::io_context io;
  StderrFile err;
  auto port = bridge::run(io, bridge::Handle{*t.app().state(), t.app().paths()}, t.bridge_port());
  EXPECT_EQ(port, std::nullopt);
  EXPECT_EQ(err.text(),
            "[bridge] port " + std::to_string(t.bridge_port()) + " already in use? close any other Velmora instance\n");
  Client c(t.bridge_port());
  EXPECT_EQ(c.read(), kWelcome);
}

// The test host runs the same set-up as the desktop program, on the fixed port. Whoever
// holds that port (this test, or any other Velmora on the machine), a host that cannot
// have it says so and serves its commands all the same.
TEST(BridgeServer, ATestHostWithoutThePortRunsOn) {
  // A plain listening socket on the fixed bridge port, so the host started below cannot bind it.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(bridge::kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Another process may hold the port for a moment (a test host of a parallel test): keep
  // trying for a while, so that the port is still held when this test's host starts.
  for (int i = 0; i < 200; ++i) {
    // Up to 200 tries, 50 ms apart; if every try fails the loop ends quietly and another process
    // keeps the port, which the test accepts.
    if (bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(holder, 1) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  TempDir home, ui;
  write_file(ui.path() / "index.html", "<!doctype html><title>t</title>");
  const auto err_path = home.path() / "host-stderr";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The child sends stdout to the pipe and stderr to a file in the temporary home, points HOME
  // there, then execs the test host; _exit(127) runs only if execl fails.
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(out[0]);
    setenv("HOME", home.path().c_str(), 1);
    std::string bin = std::string(VELMORA_BINARY_DIR) + "/tests/velmora-testhost";
    execl(bin.c_str(), bin.c_str(), "--port", "0", "--ui", ui.path().c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  // The destructor terminates and reaps the host however the test ends, including an early ASSERT
  // return.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  FILE* f = fdopen(out[0], "r");
  char buf[256] = {};
  // Only the first line the host prints is read; if fgets gets nothing the line is empty and the
  // match below fails.
  std::string line = fgets(buf, sizeof buf, f) ? buf : "";
  fclose(f);
  std::smatch m;
  // The line carries the host's HTTP port and a 32-hex-digit token, sent back as a bearer token to
  // /invoke.
  ASSERT_TRUE(std::regex_match(line, m, std::regex("testhost http://127\\.0\\.0\\.1:(\\d+) ([0-9a-f]{32})\n"))) << line;
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  auto r = c.Post("/invoke", {{"Authorization", "Bearer " + m[2].str()}}, R"({"cmd":"library_info","args":{}})",
                  "application/json");
  // Closed only after the request, so the port stayed taken for the whole host start-up.
  close(holder);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Exact equality: the host's stderr holds the port-in-use line and nothing else.
  EXPECT_EQ(read_file(err_path), "[bridge] port 31893 already in use? close any other Velmora instance\n");
}

// Node's own WebSocket client (no package needed) as the plug-ins would use the bridge.
TEST(BridgeServer, NodeClient) {
  // Skips when node lacks a global WebSocket under that flag.
  if (system(
          "node --experimental-websocket -e 'process.exit(typeof WebSocket === \"function\" ? 0 : 1)' 2>/dev/null") !=
      0)
    GTEST_SKIP() << "node with a WebSocket client is not available";
  TestApp t;
  create_client(t, "Acme", "AC");
  TempDir dir;
  // The script prints each message it gets and then sends the next request, so the output is the
  // welcome followed by one reply per request, one per line, before it closes.
  write_file(dir.path() / "client.mjs", R"(
const ws = new WebSocket(`ws://127.0.0.1:${process.argv[2]}`);
const requests = [{ type: "hello" }, { type: "library-info" }, { type: "search", q: "acm", limit: 3 }];
ws.onmessage = (e) => {
  console.log(e.data);
  const next = requests.shift();
  if (next) ws.send(JSON.stringify(next));
  else ws.close();
};
ws.onerror = () => { console.log("error"); process.exit(1); };
)");
  std::string cmd = "node --experimental-websocket --no-warnings " + (dir.path() / "client.mjs").string() + " " +
                    std::to_string(t.bridge_port());
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // A zero exit status means no error callback fired.
  EXPECT_EQ(pclose(p), 0);
  // The client's id is generated, so the expected search reply is fetched through ask with the
  // same request and put through json::to_sorted and json::compact before comparing.
  auto id = json::parse(*ask(t, R"({"type":"search","q":"acm","limit":3})"));
  EXPECT_EQ(
      out,
      std::string(kWelcome) + "\n" + R"({"type":"ack"})" + "\n" +
          R"({"info":{"asset_count":0,"client_count":1,"format_version":1,"sdk":"VLMSDK_v1"},"type":"library-info"})" +
          "\n" + json::compact(json::to_sorted(*id)) + "\n");
  // Confirms the search hit names the client created above.
  EXPECT_NE(out.find(R"("label":"Acme")"), std::string::npos);
}

}  // namespace
}  // namespace velmora
