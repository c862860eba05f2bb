// The bridge under load and against its caps, driven over bare TCP sockets that speak
// WebSocket by hand (so that frames are seen as they travel, not as a WebSocket library
// reassembles them): large replies in one frame, the window's commands and pings while
// plug-ins wait for the lock, room for the user's panels past stalled handshakes, idle
// sockets and replies nobody reads, and floods of connections and unfinished frames against
// a bridge in a child process with a low descriptor limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "bridge/bridge.h"
#include "bridge/messages.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::exec_sql;
using testing::TempDir;
using testing::TestApp;

constexpr const char* kWelcome = R"({"formatVersion":1,"sdk":"VLMSDK_v1","type":"welcome"})";
constexpr const char* kUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
enum Opcode { kText = 1, kBinary = 2, kClose = 8 };

// A bare TCP connection to the bridge. Reads and writes give up after five seconds.
class RawSocket {
 public:
  struct Frame {
    bool fin;
    int opcode;
    std::string payload;
  };

  // `receive_buffer`, when given, is the socket's receive buffer, set before it connects.
  explicit RawSocket(uint16_t port, int receive_buffer = 0) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    timeval five{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &five, sizeof five);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &five, sizeof five);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawSocket() { close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  void set_timeout(std::chrono::milliseconds ms) {
    timeval tv{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>(ms.count() % 1000 * 1000)};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  int fd() const { return fd_; }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Takes in what has arrived; false at the end of the stream, on an error or time-out.
  bool receive() {
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  // The status of the HTTP response once its head has arrived (the head is consumed);
  // none until then.
  std::optional<int> response_status() {
    size_t end = in_.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    int status = in_.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(in_.c_str() + 9) : -1;
    in_.erase(0, end + 4);
    return status;
  }

  // Sends the upgrade request and waits for the answer: its status, 0 if the stream ends.
  int upgrade() {
    if (!send_all(kUpgrade)) return 0;
    for (;;) {
      if (auto status = response_status()) return *status;
      if (!receive()) return 0;
    }
  }

  std::optional<Frame> frame() {
    if (!need(2)) return std::nullopt;
    const auto b0 = static_cast<uint8_t>(in_[0]), b1 = static_cast<uint8_t>(in_[1]);
    size_t head = 2;
    uint64_t len = b1 & 0x7f;
    if (len >= 126) {
      const size_t width = len == 126 ? 2 : 8;
      if (!need(2 + width)) return std::nullopt;
      len = 0;
      for (size_t i = 0; i < width; ++i) len = len << 8 | static_cast<uint8_t>(in_[2 + i]);
      head += width;
    }
    if (b1 & 0x80) return std::nullopt;  // a server never masks
    if (!need(head + len)) return std::nullopt;
    Frame f{(b0 & 0x80) != 0, b0 & 0x0f, in_.substr(head, len)};
    in_.erase(0, head + len);
    return f;
  }

  // A frame's head as a client sends it (masked, with a zero key), announcing `length`
  // payload bytes, which may follow in pieces.
  static std::string frame_head(int opcode, uint64_t length) {
    std::string h(1, static_cast<char>(0x80 | opcode));
    if (length < 126) {
      h += static_cast<char>(0x80 | length);
    } else if (length <= 0xffff) {
      h += static_cast<char>(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) h += static_cast<char>(length >> shift & 0xff);
    } else {
      h += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) h += static_cast<char>(length >> shift & 0xff);
    }
    return h + std::string(4, '\0');
  }

  bool send_text(std::string_view text) { return send_all(frame_head(kText, text.size()) + std::string(text)); }

  // Whether the other side ends the connection (the stream ends or is reset) by `deadline`;
  // whatever arrives before is read and dropped.
  bool ends_by(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
  }

  // Whether the other side resets the connection by `deadline`, told without reading
  // anything (reading would let a reply held up on this side go on).
  bool reset_by(Clock::time_point deadline) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      pollfd p{fd_, 0, 0};  // only a hang-up or an error wakes it
      if (poll(&p, 1, static_cast<int>(left.count())) > 0 && (p.revents & (POLLERR | POLLHUP))) return true;
    }
  }

  // Takes in at most `bytes` of what has arrived, waiting for some until `deadline`;
  // false at the end of the stream, on an error or at the deadline.
  bool receive_some(size_t bytes, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left <= 0ms || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    std::string buf(std::min<size_t>(bytes, 65536), '\0');
    ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    in_.append(buf, 0, static_cast<size_t>(n));
    return true;
  }
  size_t received() const { return in_.size(); }

 private:
  bool need(size_t n) {
    while (in_.size() < n)
      if (!receive()) return false;
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string in_;
};

// A served connection: upgraded and greeted.
std::unique_ptr<RawSocket> greeted(uint16_t port) {
  auto s = std::make_unique<RawSocket>(port);
  if (s->upgrade() != 101) return nullptr;
  auto welcome = s->frame();
  if (!welcome || welcome->payload != kWelcome) return nullptr;
  return s;
}

std::optional<std::string> ask(TestApp& t, const std::string& request) {
  return bridge::handle_message(bridge::Handle{*t.app().state(), t.app().paths()}, request);
}

// Gives the library 200 clients with names of `name_bytes` each and returns the bridge's
// reply to "list-clients", which is about 200 times that long.
std::string large_client_list(TestApp& t, int name_bytes) {
  exec_sql(t,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
           "INSERT INTO clients (id, name, short_name, slug) "
           "SELECT 'c' || i, 'Client ' || i || ' ' || hex(zeroblob(" +
               std::to_string(name_bytes / 2) + ")), 'C', 's' || i FROM n");
  return *ask(t, R"({"type":"list-clients"})");
}

TEST(BridgeFrames, ALargeReplyLeavesAsOneTextFrame) {
  TestApp t;
  exec_sql(t,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
           "INSERT INTO clients (id, name, short_name, slug) "
           "SELECT 'c' || i, 'Client ' || i || ' ' || replace(hex(zeroblob(200)), '00', 'ab'), 'C', 's' || i FROM n");
  const std::string expected = *ask(t, R"({"type":"list-clients"})");
  ASSERT_GT(expected.size(), 80u * 1024);

  auto s = greeted(t.bridge_port());
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->send_text(R"({"type":"list-clients"})"));
  auto reply = s->frame();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->fin);
  EXPECT_EQ(reply->opcode, kText);
  EXPECT_EQ(reply->payload, expected);
  // Nothing of it follows in further frames: the next frame is the next reply.
  ASSERT_TRUE(s->send_text(R"({"type":"ping"})"));
  auto pong = s->frame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, R"({"type":"pong"})");
}

// Dispatches a command; its answer and how long it took, or none after two seconds.
std::optional<std::pair<Result<std::string>, Clock::duration>> invoke_within(TestApp& t, const std::string& cmd) {
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto future = promise->get_future();
  const auto start = Clock::now();
  app::dispatch_command(
      t.app(), app::Request{cmd, "{}", [promise](Result<std::string> r) { promise->set_value(std::move(r)); }});
  if (future.wait_for(2s) != std::future_status::ready) return std::nullopt;
  return std::pair{future.get(), Clock::now() - start};
}

// Holds the library lock from inside the next statement run on the connection, as a long
// import would, until released: entered() tells when a statement is held so.
class HeldStatement {
 public:
  explicit HeldStatement(TestApp& t) : t_(t) { set_handler(&HeldStatement::on_progress); }
  ~HeldStatement() {
    release();
    set_handler(nullptr);
  }

  bool entered(Clock::duration within) {
    std::unique_lock l(mu_);
    return changed_.wait_for(l, within, [&] { return entered_; });
  }
  void release() {
    std::lock_guard l(mu_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void set_handler(int (*handler)(void*)) {
    auto db = t_.app().state()->db.lock();
    if (db) sqlite3_progress_handler(**db, 1, handler, this);
  }
  static int on_progress(void* p) {
    auto* self = static_cast<HeldStatement*>(p);
    std::unique_lock l(self->mu_);
    self->entered_ = true;
    self->changed_.notify_all();
    self->changed_.wait(l, [&] { return self->released_; });
    return 0;
  }

  TestApp& t_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

TEST(BridgeLane, TheWindowAndPingsAreAnsweredWhilePluginsWaitForTheLock) {
  TestApp t;                                    // two workers
  constexpr int kConnections = 40, kEach = 25;  // 1,000 requests that read the library
  const char* kinds[] = {R"({"type":"list-clients"})", R"({"type":"library-info"})", R"({"type":"search","q":"a"})",
                         R"({"type":"list-assets","clientId":"c"})"};
  std::vector<std::unique_ptr<RawSocket>> plugins;
  for (int i = 0; i < kConnections; ++i) {
    plugins.push_back(greeted(t.bridge_port()));
    ASSERT_TRUE(plugins.back());
  }
  // The first request the bridge takes up holds the lock and its lane; the others wait.
  HeldStatement hold(t);
  for (auto& p : plugins)
    for (int k = 0; k < kEach; ++k) ASSERT_TRUE(p->send_text(kinds[k % 4]));
  ASSERT_TRUE(hold.entered(5s)) << "no plug-in request reached the library";

  std::vector<Clock::duration> took;
  for (int i = 0; i < 5; ++i) {
    auto r = invoke_within(t, "theme_get");
    ASSERT_TRUE(r) << "theme_get waited behind the plug-ins";
    EXPECT_EQ(*r->first, R"({"accent":"lavender","theme":"auto"})");
    took.push_back(r->second);
  }
  std::sort(took.begin(), took.end());
  EXPECT_LT(took[took.size() / 2], 50ms);

  auto fresh = greeted(t.bridge_port());
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->send_text(R"({"type":"ping"})"));
  auto pong = fresh->frame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, R"({"type":"pong"})");

  hold.release();
  const char* replies[] = {R"({"clients":[],"type":"clients"})", R"("type":"library-info"})",
                           R"({"hits":[],"type":"search-result"})", R"({"assets":[],"type":"assets"})"};
  for (auto& p : plugins)
    for (int k = 0; k < kEach; ++k) {
      auto f = p->frame();
      ASSERT_TRUE(f);
      EXPECT_NE(f->payload.find(replies[k % 4]), std::string::npos) << f->payload;
    }
}

// ---- room for the user's panels ---------------------------------------------------------

// A bridge of its own on a test application's library, with limits of the test's choosing,
// run by two threads of its own. It goes before the application does.
class OwnBridge {
 public:
  OwnBridge(TestApp& t, bridge::Limits limits) : work_(boost::asio::make_work_guard(io_)) {
    port_ = bridge::run(io_, bridge::Handle{*t.app().state(), t.app().paths()}, 0, limits).value_or(0);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~OwnBridge() {
    io_.stop();
    for (auto& th : threads_) th.join();
  }
  uint16_t port() const { return port_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  uint16_t port_ = 0;
};

// A newcomer served once a slot can be had: the connection whose slot it takes counts as in
// use until the bridge has seen its last reply sent, a moment after the peer has it.
std::unique_ptr<RawSocket> greeted_soon(uint16_t port, Clock::duration within = 5s) {
  for (const auto deadline = Clock::now() + within; Clock::now() < deadline; std::this_thread::sleep_for(5ms))
    if (auto s = greeted(port)) return s;
  return nullptr;
}

bool pongs(RawSocket& s) {
  if (!s.send_text(R"({"type":"ping"})")) return false;
  auto f = s.frame();
  return f && f->payload == R"({"type":"pong"})";
}

// One process holds every slot with handshakes it never finishes and WebSockets it never
// uses, in either order: the panel that comes next is served at once, and every stalled
// handshake ends by its deadline.
TEST(BridgeRoom, ThePanelGetsInPastStalledHandshakesAndIdleSockets) {
  constexpr auto kDeadline = 1s;
  constexpr size_t kEach = bridge::kMaxConnections;
  for (bool stalled_first : {false, true}) {
    SCOPED_TRACE(stalled_first ? "stalled handshakes first" : "idle sockets first");
    TestApp t;
    OwnBridge b(t, {.handshake_deadline = kDeadline});
    ASSERT_NE(b.port(), 0);
    std::vector<std::unique_ptr<RawSocket>> idle, stalled;
    auto stall = [&] {
      for (size_t i = 0; i < kEach; ++i) {
        stalled.push_back(std::make_unique<RawSocket>(b.port()));
        ASSERT_TRUE(stalled.back()->connected());
        // Half say nothing at all, half begin an upgrade request and never end it.
        if (i % 2) {
          ASSERT_TRUE(stalled.back()->send_all("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        }
      }
    };
    auto sit = [&] {
      for (size_t i = 0; i < kEach; ++i) {
        idle.push_back(greeted(b.port()));
        ASSERT_TRUE(idle.back()) << "socket " << i << " was not served";
      }
    };
    if (stalled_first) {
      stall();
      sit();
    } else {
      sit();
      stall();
    }
    const auto start = Clock::now();
    auto panel = greeted(b.port());
    ASSERT_TRUE(panel) << "the panel was not served";
    EXPECT_LT(Clock::now() - start, kDeadline + 1s);
    EXPECT_TRUE(pongs(*panel));

    const auto by = Clock::now() + kDeadline + 1s;
    for (size_t i = 0; i < stalled.size(); ++i) EXPECT_TRUE(stalled[i]->ends_by(by)) << "stalled " << i;
    // The panel is in use: served connections have no time-out.
    EXPECT_TRUE(pongs(*panel));
  }
}

// A connection with a request in flight keeps its slot however long answering it takes and
// however many newcomers want it: here its request waits for the library, which a long
// statement holds, past the send-stall deadline too, since nothing is being sent meanwhile.
TEST(BridgeRoom, ABusyConnectionIsNeverClosedForIdleness) {
  constexpr auto kStall = 500ms;
  TestApp t;
  exec_sql(t, "INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Client', 'C', 's1')");
  const std::string expected = *ask(t, R"({"type":"list-clients"})");
  // Any idle connection may go.
  OwnBridge b(t, {.max_connections = 2, .idle_bound = 0ms, .send_stall_deadline = kStall});

  auto busy = greeted(b.port());
  ASSERT_TRUE(busy);
  HeldStatement hold(t);
  ASSERT_TRUE(busy->send_text(R"({"type":"list-clients"})"));
  ASSERT_TRUE(hold.entered(5s)) << "the request did not reach the library";

  // Each newcomer takes the other slot from the one before it, never this one's.
  std::vector<std::unique_ptr<RawSocket>> newcomers;
  for (int i = 0; i < 20; ++i) {
    newcomers.push_back(greeted_soon(b.port()));
    ASSERT_TRUE(newcomers.back()) << "newcomer " << i;
    EXPECT_TRUE(pongs(*newcomers.back()));
  }
  EXPECT_FALSE(busy->ends_by(Clock::now() + 3 * kStall)) << "the busy connection was closed";
  hold.release();
  auto reply = busy->frame();
  ASSERT_TRUE(reply) << "the busy connection was closed";
  EXPECT_EQ(reply->payload, expected);
  EXPECT_TRUE(pongs(*busy));
}

// One process fills every slot with connections that ask for a reply longer than the
// kernel buffers between the two ends hold and never read it, then goes on asking: each
// reply stalls half-sent. The panel that comes next is served within the send-stall
// deadline and a little, and every stalled connection is closed soon after.
TEST(BridgeRoom, ThePanelGetsInPastRepliesThatAreNeverRead) {
  constexpr auto kStall = 1s;
  TestApp t;
  ASSERT_GT(large_client_list(t, 30000).size(), 5u << 20);  // the kernel takes 3 to 4 MB of it
  OwnBridge b(t, {.send_stall_deadline = kStall});
  ASSERT_NE(b.port(), 0);

  std::vector<std::unique_ptr<RawSocket>> stalled;
  for (size_t i = 0; i < bridge::kMaxConnections; ++i) {
    // Its receive buffer, never read, stays at the kernel's first size (128 KiB).
    stalled.push_back(std::make_unique<RawSocket>(b.port()));
    RawSocket& s = *stalled.back();
    ASSERT_EQ(s.upgrade(), 101) << "socket " << i;
    ASSERT_TRUE(s.frame());  // the greeting
    ASSERT_TRUE(s.send_text(R"({"type":"list-clients"})"));
  }
  for (size_t i = 0; i < stalled.size(); ++i) {
    // Once its reply has begun to arrive, the bridge sends it and reads nothing: the pings
    // stay in its socket's buffer, so closing that socket resets the connection. The
    // replies are made one after another, and on a busy machine that takes a while.
    pollfd p{stalled[i]->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1) << "no reply began on socket " << i;
    for (int k = 0; k < 8; ++k) ASSERT_TRUE(stalled[i]->send_text(R"({"type":"ping"})"));
  }

  const auto start = Clock::now();
  auto panel = greeted_soon(b.port(), kStall + 5s);
  ASSERT_TRUE(panel) << "the panel was not served";
  EXPECT_LT(Clock::now() - start, kStall + 2s);
  EXPECT_TRUE(pongs(*panel));
  for (size_t i = 0; i < stalled.size(); ++i)
    EXPECT_TRUE(stalled[i]->reset_by(start + kStall + 3s)) << "stalled " << i << " is still open";
  EXPECT_TRUE(pongs(*panel));
}

// A reply read slowly but steadily is sent whole, however much longer than the send-stall
// deadline that takes: each time this side reads, the bridge's send moves on.
TEST(BridgeRoom, AReplyReadSlowlyButSteadilyIsSentWhole) {
  constexpr auto kStall = 1s;
  constexpr size_t kRate = 4 << 20;  // bytes a second: slower than the bridge sends, yet steady
  TestApp t;
  const std::string expected = large_client_list(t, 60000);
  ASSERT_GT(expected.size(), 11u << 20);
  OwnBridge b(t, {.send_stall_deadline = kStall});

  auto reader = std::make_unique<RawSocket>(b.port(), 64 * 1024);
  ASSERT_EQ(reader->upgrade(), 101);
  ASSERT_TRUE(reader->frame());  // the greeting
  ASSERT_TRUE(reader->send_text(R"({"type":"list-clients"})"));
  // The reply takes a while to make on a busy machine or a sanitizer build; the send-stall
  // deadline covers only its sending, so the pace starts when its first bytes are there.
  pollfd p{reader->fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 60000), 1) << "no reply began";
  const auto start = Clock::now();
  // Reads no faster than kRate, in pieces a few milliseconds apart, until the whole frame
  // (a head of ten bytes and the reply) is in.
  const size_t whole = 10 + expected.size();
  while (reader->received() < whole) {
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const auto allowed = static_cast<size_t>(elapsed * kRate);
    if (allowed <= reader->received()) {
      std::this_thread::sleep_for(2ms);  // the pace of a slow reader, not a wait for the bridge
      continue;
    }
    ASSERT_TRUE(reader->receive_some(allowed - reader->received(), Clock::now() + kStall + 1s))
        << "the connection ended after " << reader->received() << " bytes";
  }
  EXPECT_GT(Clock::now() - start, 2 * kStall) << "read too fast to show anything";
  auto reply = reader->frame();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->payload, expected);
  EXPECT_TRUE(pongs(*reader));
}

// A connection that has asked keeps its slot while it was in use within the idle bound;
// past the bound it makes room for a newcomer.
TEST(BridgeRoom, AConnectionInUseKeepsItsSlotUntilIdlePastTheBound) {
  struct Case {
    const char* what;
    std::chrono::milliseconds idle_bound;
    bool kept;  // the connection in use keeps its slot, and the newcomer is refused
  } cases[] = {
      {"used within the bound", std::chrono::hours(1), true},
      {"idle past the bound", 0ms, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestApp t;
    OwnBridge b(t, {.max_connections = 1, .idle_bound = c.idle_bound});
    auto used = greeted(b.port());
    ASSERT_TRUE(used);
    ASSERT_TRUE(pongs(*used));
    if (c.kept) {
      RawSocket newcomer(b.port());
      EXPECT_EQ(newcomer.upgrade(), 503);
      EXPECT_TRUE(pongs(*used));
    } else {
      auto newcomer = greeted_soon(b.port());
      EXPECT_TRUE(newcomer);
      EXPECT_TRUE(used->ends_by(Clock::now() + 5s));
    }
  }
}

// ---- a bridge in a process of its own ---------------------------------------------------

// The descriptor limit that leaves this process `spare` descriptors: new descriptors take
// the lowest free numbers, and the limit bounds the numbers.
rlim_t limit_leaving(rlim_t spare) {
  std::set<int> open;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    open.insert(std::stoi(e.path().filename()));
  rlim_t limit = 0;
  for (rlim_t free = 0; free < spare; ++limit)
    if (!open.count(static_cast<int>(limit))) ++free;
  return limit;
}

// A test application in a child process whose descriptor limit is `limit`, or that has
// `spare` descriptors left after set-up; the test's own sockets do not count against it.
// The child lives until the object goes.
class ForkedBridge {
 public:
  ForkedBridge(rlim_t limit, rlim_t spare) {
    int ready[2], stay[2];
    if (pipe(ready) != 0 || pipe(stay) != 0) return;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(stay[1]);
      int err = ::open(stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      close(err);
      {
        TestApp t;
        rlimit r{};
        getrlimit(RLIMIT_NOFILE, &r);
        r.rlim_cur = limit ? limit : limit_leaving(spare);
        uint16_t port = setrlimit(RLIMIT_NOFILE, &r) == 0 ? t.bridge_port() : 0;
        (void)!write(ready[1], &port, sizeof port);
        char c;
        while (read(stay[0], &c, 1) > 0) {
        }
      }
      _exit(0);
    }
    close(ready[1]);
    close(stay[0]);
    stay_ = stay[1];
    if (read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(ready[0]);
  }
  ~ForkedBridge() {
    if (pid_ <= 0) return;
    close(stay_);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  uint16_t port() const { return port_; }
  std::string stderr_text() const { return testing::read_file(stderr_path()); }
  // The child's peak resident memory so far.
  size_t peak_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }

 private:
  std::filesystem::path stderr_path() const { return dir_.path() / "stderr"; }

  TempDir dir_;
  pid_t pid_ = -1;
  int stay_ = -1;
  uint16_t port_ = 0;
};

// What each socket heard in answer to its upgrade request within the time given: the
// HTTP status, 0 for a closed connection, -1 for nothing yet.
std::vector<int> answers(std::vector<std::unique_ptr<RawSocket>>& sockets, Clock::duration within) {
  std::vector<int> status(sockets.size(), -1);
  const auto deadline = Clock::now() + within;
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    for (size_t i = 0; i < sockets.size(); ++i)
      if (status[i] == -1) {
        fds.push_back({sockets[i]->fd(), POLLIN, 0});
        which.push_back(i);
      }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (fds.empty() || left <= 0) return status;
    if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      RawSocket& s = *sockets[which[k]];
      if (!s.receive())
        status[which[k]] = 0;
      else if (auto code = s.response_status())
        status[which[k]] = *code;
    }
  }
}

// A new connection is served again once the flood is gone (the listener may be pausing
// after failed accepts, and has the flood's dead connections to take first).
bool served_again(uint16_t port) {
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (auto s = greeted(port)) {
      if (!s->send_text(R"({"type":"ping"})")) return false;
      auto pong = s->frame();
      return pong && pong->payload == R"({"type":"pong"})";
    }
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(BridgeCaps, AThousandConnectionsMeetTheCapsAndTheListenerStays) {
  enum Expect { kRefused, kTakeTurns, kOutOfDescriptors };
  struct Case {
    const char* name;
    rlim_t limit, spare;  // the child's descriptor limit, or its descriptors plus `spare`
    bool in_use;          // every slot is held by a connection in use before the flood
    Expect expect;
  } cases[] = {
      {"a desktop session's 256 descriptors, every slot in use: the connection cap comes first", 256, 0, true,
       kRefused},
      {"256 descriptors, slots free: the flood takes turns in them", 256, 0, false, kTakeTurns},
      {"16 descriptors to spare: accepting fails first", 0, 16, false, kOutOfDescriptors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sanitizers' runtime checks memory through a pipe of its own: with every descriptor
    // taken it reports a fault that is not there.
    if (testing::kUnderSanitizer && c.spare) continue;
    ForkedBridge child(c.limit, c.spare);
    ASSERT_NE(child.port(), 0);
    std::vector<std::unique_ptr<RawSocket>> in_use, flood;
    for (size_t i = 0; c.in_use && i < bridge::kMaxConnections; ++i) {
      in_use.push_back(greeted(child.port()));
      ASSERT_TRUE(in_use.back() && pongs(*in_use.back()));
    }
    for (int i = 0; i < 1000; ++i) {
      flood.push_back(std::make_unique<RawSocket>(child.port()));
      ASSERT_TRUE(flood.back()->connected()) << "the listener is gone";
      ASSERT_TRUE(flood.back()->send_all(kUpgrade));
    }
    auto status = answers(flood, 3s);
    const auto count = [&](int s) { return std::count(status.begin(), status.end(), s); };
    switch (c.expect) {
      case kRefused:
        // None is served: each is refused, with a 503 while few are being refused at once,
        // else closed; none is left waiting.
        EXPECT_EQ(count(101), 0);
        EXPECT_GT(count(503), 0);
        EXPECT_EQ(count(503) + count(0), 1000);
        break;
      case kTakeTurns:
        // Each newcomer takes the slot of the oldest that never asked: the last ones hold
        // the slots, the others were served and closed, or closed while they waited for
        // their upgrade; none is refused or left waiting.
        EXPECT_GE(count(101), static_cast<long>(bridge::kMaxConnections));
        EXPECT_EQ(count(101) + count(0), 1000);
        break;
      case kOutOfDescriptors:
        EXPECT_GT(count(101), 0);
        EXPECT_LT(count(101), static_cast<long>(bridge::kMaxConnections));
        EXPECT_NE(child.stderr_text().find("[bridge] Too many open files\n"), std::string::npos) << child.stderr_text();
        break;
    }
    flood.clear();
    in_use.clear();
    EXPECT_TRUE(served_again(child.port()));
  }
}

TEST(BridgeCaps, UnfinishedFramesShareOneBudget) {
  VELMORA_SKIP_UNDER_SANITIZER("peak memory");
  ForkedBridge child(256, 0);
  ASSERT_NE(child.port(), 0);
  constexpr size_t kFrame = 15 << 20;
  constexpr int kSenders = 40;  // 600 MiB announced and sent, none of it finished
  std::vector<std::unique_ptr<RawSocket>> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(greeted(child.port()));
    ASSERT_TRUE(senders.back());
  }
  const size_t before = child.peak_bytes();
  const std::string piece(1 << 20, 'x');
  for (auto& s : senders) {
    if (!s->send_all(RawSocket::frame_head(kBinary, kFrame))) continue;
    for (size_t sent = 0; sent + piece.size() < kFrame; sent += piece.size())
      if (!s->send_all(piece)) break;
  }
  const size_t grown = child.peak_bytes() - before;
  EXPECT_LT(grown, bridge::kMaxBufferedBytes + bridge::kMaxConnections * bridge::kOwnBufferBytes + (48u << 20))
      << grown / (1 << 20) << " MiB";

  // Those the budget could not hold were told to try again later, and the others stay.
  int refused = 0;
  for (auto& s : senders) {
    s->set_timeout(500ms);  // those still held have nothing to say
    auto f = s->frame();
    if (f && f->opcode == kClose && f->payload.substr(0, 2) == "\x03\xf5") ++refused;  // 1013
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kSenders);
  senders.clear();
  EXPECT_TRUE(served_again(child.port()));
}

}  // namespace
}  // namespace velmora
