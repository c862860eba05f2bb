// The bridge's listener and connections, one coroutine each on the worker pool.
//
// A connection is served strictly in turn: read one message, answer it (or not), wait for
// the answer to be sent, read the next. Only a failed or stalled send, the end of the
// stream, a message the shared budget cannot hold or the need of its slot for a newcomer
// ends it; nothing a peer sends can end the listener or another connection. A handshake
// must be done within its deadline. A served connection has no time-out while it waits for
// the peer's next request or while a request is being answered: the bridge only answers
// and never talks first, apart from the greeting. Every send, though, must make progress
// within the send-stall deadline (Paced).
//
// What no caller can take from the rest:
// * workers: requests that read the library run on one strand, the library lane, so while
//   they wait for the connection lock they hold one worker at most; every other request,
//   and all socket work, runs on the connection's own strand and never waits behind them;
// * slots: a stalled handshake holds its slot for the handshake deadline at most, a
//   connection whose peer stops taking its replies holds it for the send-stall deadline at
//   most, and a connection that never asks, or has been idle past the idle bound, gives
//   its slot up to a newcomer when all are taken (admission.h), so the user's panels
//   always get in past connections that only sit there;
// * descriptors: at most max_connections connections are open and kMaxRefusals more are
//   being refused at any time; when accepting fails for want of descriptors or memory the
//   listener pauses and accepts again;
// * memory: a message is at most kMaxMessageBytes; each connection buffers
//   kOwnBufferBytes of its own, anything beyond comes out of one budget of
//   kMaxBufferedBytes for all. A connection reads nothing while its reply is being sent,
//   so a peer that sends and never reads leaves at most one reply waiting and the rest of
//   its requests in the kernel's buffers, which then stop it sending.
#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "bridge/admission.h"
#include "bridge/bridge.h"
#include "bridge/messages.h"

namespace velmora::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

constexpr size_t kMaxHandshakeBytes = 16 * 1024;  // the upgrade request's header, buffered
constexpr size_t kReadChunk = 64 * 1024;          // a message buffer grows by at least this
constexpr auto kRefusalTime = 2s;                 // to read a refused request and answer 503
constexpr auto kCloseTime = 2s;                   // to finish the closing handshake
constexpr auto kFirstPause = 50ms;                // after accepting failed; doubles up to
constexpr auto kLongestPause = 1s;

// One standard-error line. A failed write is not a failure of the bridge.
void say(const std::string& text) {
  std::string line = text + "\n";
  (void)std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string what(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

// A task's end by an exception is written down; there is no one else to tell.
void log_end(std::exception_ptr e) noexcept {
  if (!e) return;
  try {
    say(fmt::format("[bridge] task failed: {}", what(e)));
  } catch (...) {
  }
}

// The state of one bridge server that its listener and all its connections share.
struct Server {
  Server(asio::io_context& io, Handle h, const Limits& l)
      : app(h), limits(l), library_lane(asio::make_strand(io)), slots(l.max_connections, l.idle_bound) {}

  const Handle app;
  const Limits limits;
  // The strand that runs every request that reads the library: such a request blocks its
  // thread while it waits for the connection lock, and on this strand that is one worker
  // however many plug-ins ask at once.
  asio::strand<asio::io_context::executor_type> library_lane;
  Admission slots;                  // open connections, handshaking or served
  std::atomic<size_t> refusals{0};  // being answered 503
  std::atomic<size_t> buffered{0};  // bytes taken from the shared budget
};

// How a connection is closed from outside to free its slot: on its own strand, through
// the stream it has at that moment (none before its task has started).
struct Reach {
  explicit Reach(asio::any_io_executor e) : strand(std::move(e)) {}
  asio::any_io_executor strand;
  beast::tcp_stream* stream = nullptr;  // read and written on the strand only
  bool closed = false;
};

Admission::Close closer(std::shared_ptr<Reach> reach) {
  return [reach = std::move(reach)] {
    asio::post(reach->strand, [reach] {
      reach->closed = true;
      if (reach->stream) reach->stream->close();  // pending operations end, and the task with them
    });
  };
}

// Points the reach at a stream for as long as this lives.
class Reaching {
 public:
  Reaching(Reach& reach, beast::tcp_stream& stream) : reach_(reach) { reach_.stream = &stream; }
  ~Reaching() { reach_.stream = nullptr; }
  Reaching(const Reaching&) = delete;
  Reaching& operator=(const Reaching&) = delete;
  void move_to(beast::tcp_stream& stream) { reach_.stream = &stream; }

 private:
  Reach& reach_;
};

// One request of a connection in flight, from its arrival until its reply has been sent.
class InFlight {
 public:
  InFlight(Admission& slots, uint64_t id) : slots_(slots), id_(id) { slots_.request_started(id_); }
  ~InFlight() { slots_.request_finished(id_, Admission::Clock::now()); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

 private:
  Admission& slots_;
  uint64_t id_;
};

// A connection's slot, given back when the connection ends.
class Seat {
 public:
  Seat(Admission& slots, uint64_t id) : slots_(&slots), id_(id) {}
  Seat(Seat&& o) noexcept : slots_(std::exchange(o.slots_, nullptr)), id_(o.id_) {}
  Seat& operator=(Seat&&) = delete;
  ~Seat() {
    if (slots_) slots_->leave(id_);
  }

  InFlight asking() { return InFlight(*slots_, id_); }

 private:
  Admission* slots_;
  uint64_t id_;
};

// One unit of a shared count, held for as long as the holder lives.
class Counted {
 public:
  explicit Counted(std::atomic<size_t>& n) : n_(&n) { n_->fetch_add(1); }
  Counted(Counted&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (n_) n_->fetch_sub(1);
  }

 private:
  std::atomic<size_t>* n_;
};

// A connection's share of the budget for its message buffer: the first kOwnBufferBytes
// are its own, the rest is taken from the shared budget and given back when the lease
// ends.
class Lease {
 public:
  explicit Lease(std::atomic<size_t>& budget) : budget_(budget) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { budget_.fetch_sub(held_); }

  // Whether a buffer of `bytes` is covered, taking from the budget what it needs.
  bool cover(size_t bytes) {
    const size_t need = bytes > kOwnBufferBytes ? bytes - kOwnBufferBytes : 0;
    if (need <= held_) return true;
    const size_t more = need - held_;
    size_t used = budget_.load();
    do {
      if (used + more > kMaxBufferedBytes) return false;
    } while (!budget_.compare_exchange_weak(used, used + more));
    held_ = need;
    return true;
  }

 private:
  std::atomic<size_t>& budget_;
  size_t held_ = 0;
};

// The stream under a served WebSocket: it waits for the peer's next request as long as the
// peer likes, but a write must make progress within the send-stall deadline, that is the
// kernel must take some of its bytes, which it does as the peer reads. Each write to the
// socket gets the whole deadline anew, so a long reply read slowly but steadily is sent
// however long it takes; a write that moves nothing for that long closes the socket and
// fails with a time-out, which ends the connection as any failed send does. This covers
// every frame sent, the WebSocket layer's own pongs and close frames too. Progress is what
// the kernel reports: once a socket's send buffer is full, a write goes on only after the
// peer has read a good part of it (a third at most, about a megabyte on loopback), so a
// peer must read that much per deadline to count as reading. Until pace_sends() the
// deadline the stream was given stays, so the handshake's covers the upgrade's answer.
class Paced {
 public:
  using next_layer_type = beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit Paced(next_layer_type&& stream) : next_(std::move(stream)) {}

  void pace_sends(std::chrono::milliseconds stall) {
    stall_ = stall;
    next_.expires_never();
  }

  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  // Reads and writes take turns on a connection, so the one starting here is the only
  // one pending, and the deadline set applies to it alone.
  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    if (stall_) next_.expires_never();  // waiting for the peer has no deadline, whatever a write set
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    if (stall_) next_.expires_after(*stall_);
    return next_.async_write_some(buffers, std::forward<Token>(token));
  }

 private:
  next_layer_type next_;
  std::optional<std::chrono::milliseconds> stall_;  // none until the connection is served
};

// The WebSocket layer ends a connection through the socket underneath (only ever
// asynchronously here).
template <class Handler>
void async_teardown(beast::role_type role, Paced& stream, Handler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

using Socket = websocket::stream<Paced>;
enum class Read { message, ended, over_budget };

// Reads one message into `message`, whose buffer grows only as far as the lease covers.
asio::awaitable<Read> read_message(Socket& ws, beast::flat_buffer& message, Lease& lease) {
  do {
    if (message.capacity() - message.size() < kReadChunk) {
      size_t want = std::max(message.size() + kReadChunk, 2 * message.size());
      want = std::min(want, kMaxMessageBytes + kReadChunk);  // never more than one message
      if (!lease.cover(want)) co_return Read::over_budget;
      message.reserve(want);
    }
    // Reading no more than the room left keeps the buffer from growing on its own.
    auto [ec, n] = co_await ws.async_read_some(message, message.capacity() - message.size(), kNoThrow);
    if (ec) co_return Read::ended;
  } while (!ws.is_message_done());
  co_return Read::message;
}

// The reply to one message text. Requests that read the library are answered on the
// library lane; the connection's coroutine waits for that without holding a thread.
asio::awaitable<std::optional<std::string>> answer(const Server& server, std::string_view text) {
  auto request = read_request(text);
  if (!request) co_return std::nullopt;
  if (!reads_library(*request)) co_return reply_to(server.app, *request);
  co_return co_await asio::co_spawn(
      server.library_lane,
      [&]() -> asio::awaitable<std::optional<std::string>> { co_return reply_to(server.app, *request); },
      asio::use_awaitable);
}

// Whether the handshake's Origin header admits it: served without the header, or with it
// given once and naming an origin origin_allowed() takes; a request that gives it twice
// names no acceptable origin.
bool origin_admits(const http::request<http::empty_body>& req) {
  switch (req.count(http::field::origin)) {
    case 0: return origin_allowed(std::nullopt);
    case 1: return origin_allowed(std::string_view(req[http::field::origin]));
    default: return false;
  }
}

asio::awaitable<void> refuse(beast::tcp_stream& stream, unsigned version, http::status status) {
  http::response<http::empty_body> res{status, version};
  res.keep_alive(false);
  res.prepare_payload();
  co_await http::async_write(stream, res, kNoThrow);
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// Reads the upgrade request (no body, a bounded header) into the parser.
asio::awaitable<bool> read_upgrade(beast::tcp_stream& stream, http::request_parser<http::empty_body>& parser) {
  beast::flat_buffer buffer(kMaxHandshakeBytes);
  auto [ec, n] = co_await http::async_read(stream, buffer, parser, kNoThrow);
  co_return !ec;
}

// A connection over the cap: its handshake is answered "503 Service Unavailable", within
// kRefusalTime.
asio::awaitable<void> refuse_busy(tcp::socket socket, Counted) {
  beast::tcp_stream stream(std::move(socket));
  stream.expires_after(kRefusalTime);
  http::request_parser<http::empty_body> parser;
  if (co_await read_upgrade(stream, parser))
    co_await refuse(stream, parser.get().version(), http::status::service_unavailable);
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::shared_ptr<Server> server, Seat seat,
                                        std::shared_ptr<Reach> reach) {
  beast::tcp_stream stream(std::move(socket));
  Reaching reaching(*reach, stream);
  if (reach->closed) co_return;  // its slot went to a newcomer before it started
  // Everything up to the upgrade, a refusal included, happens within the deadline.
  stream.expires_after(server->limits.handshake_deadline);
  http::request_parser<http::empty_body> parser;
  if (!co_await read_upgrade(stream, parser)) co_return;
  const auto& req = parser.get();
  // Web pages may open sockets to loopback too; they must not read the library.
  if (!origin_admits(req)) {
    co_await refuse(stream, req.version(), http::status::forbidden);
    co_return;
  }
  Socket ws(std::move(stream));
  reaching.move_to(beast::get_lowest_layer(ws));
  ws.read_message_max(kMaxMessageBytes);
  ws.auto_fragment(false);  // every message leaves as one frame, whatever its size
  if (auto [ec] = co_await ws.async_accept(req, kNoThrow); ec) co_return;
  // Served: no time-out for the peer's requests, a bound on each send's progress.
  ws.next_layer().pace_sends(server->limits.send_stall_deadline);

  say(fmt::format("[bridge] adobe plugin connected from {}", peer));
  ws.text(true);
  const std::string welcome = welcome_text();
  // A lost greeting is not fatal here; a stalled one has closed the socket, and the read
  // below ends the connection.
  co_await ws.async_write(asio::buffer(welcome), kNoThrow);

  Read read = Read::message;
  while (read == Read::message) {
    beast::flat_buffer message;
    Lease lease(server->buffered);
    read = co_await read_message(ws, message, lease);
    if (read != Read::message) continue;
    // Until its reply has been sent, never closed for idleness; a send that stalls ends the
    // connection all the same.
    auto in_flight = seat.asking();
    if (!ws.got_text()) continue;
    std::optional<std::string> reply;
    try {
      const auto data = message.cdata();
      reply = co_await answer(*server, std::string_view(static_cast<const char*>(data.data()), data.size()));
    } catch (...) {
      // Abnormal: a lock held while it happened is poisoned; this request gets no reply.
      say(fmt::format("[bridge] request failed: {}", what(std::current_exception())));
    }
    if (!reply) continue;
    ws.text(true);
    if (auto [ec, n] = co_await ws.async_write(asio::buffer(*reply), kNoThrow); ec) read = Read::ended;
  }
  if (read == Read::over_budget) {
    // A message the budget cannot hold is refused plainly, its bytes given back first;
    // the closing handshake may take kCloseTime at most.
    ws.set_option(websocket::stream_base::timeout{kCloseTime, websocket::stream_base::none(), false});
    co_await ws.async_close(websocket::close_code::try_again_later, kNoThrow);
  }
  say(fmt::format("[bridge] adobe plugin disconnected from {}", peer));
}

// Whether accepting can succeed again after this failure: it can unless the listening
// socket itself is closed or broken. A lack of descriptors or memory passes, and the other
// errors Linux gives accept belong to the one connection it was taking.
bool worth_retrying(const error_code& ec) {
  if (ec == asio::error::operation_aborted) return false;  // the listener was closed
  switch (ec.value()) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EFAULT: return false;
    default: return true;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<Server> server) {
  asio::steady_timer pause(acceptor.get_executor());
  auto wait = std::chrono::milliseconds(kFirstPause);
  bool failing = false;
  for (;;) {
    // Each connection gets a strand of its own: its reads, writes and the frames the
    // WebSocket layer answers by itself never run at the same time.
    asio::any_io_executor strand = asio::make_strand(acceptor.get_executor());
    auto [ec, socket] = co_await acceptor.async_accept(strand, kNoThrow);
    if (ec) {
      if (!failing) say(fmt::format("[bridge] {}", ec.message()));  // once for a run of failures
      if (!worth_retrying(ec)) co_return;
      failing = true;
      pause.expires_after(wait);
      co_await pause.async_wait(kNoThrow);
      wait = std::min(wait * 2, std::chrono::milliseconds(kLongestPause));
      continue;
    }
    failing = false;
    wait = kFirstPause;
    error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // gone before it could be served
    auto reach = std::make_shared<Reach>(strand);
    auto admitted = server->slots.admit(Admission::Clock::now(), closer(reach));
    if (!admitted) {
      if (server->refusals.load() < kMaxRefusals)
        asio::co_spawn(strand, refuse_busy(std::move(socket), Counted(server->refusals)), log_end);
      continue;  // beyond both caps the socket is closed at once
    }
    if (admitted->evicted) admitted->evicted();
    std::string address = fmt::format("{}:{}", peer.address().to_string(), peer.port());
    asio::co_spawn(strand,
                   handle_connection(std::move(socket), std::move(address), server, Seat(server->slots, admitted->id),
                                     std::move(reach)),
                   log_end);
  }
}

}  // namespace

std::optional<uint16_t> run(asio::io_context& io, Handle handle, uint16_t port, Limits limits) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  tcp::acceptor acceptor(io);
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) {
    say(fmt::format("[bridge] port {} already in use? close any other Velmora instance", port));
    return std::nullopt;
  }
  say(fmt::format("[bridge] listening on 127.0.0.1:{}", bound.port()));
  asio::co_spawn(io, accept_loop(std::move(acceptor), std::make_shared<Server>(io, handle, limits)), log_end);
  return bound.port();
}

}  // namespace velmora::bridge
