// The bridge's listener and connections, one coroutine each on the worker pool.
//
// A connection is served strictly in turn: read one message, answer it (or not), wait for
// the answer to be sent, read the next. Only a failed send or the end of the stream ends
// it; nothing a peer sends can end the listener or another connection. There are no
// time-outs: the bridge only answers and never talks first, apart from the greeting.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include <exception>
#include <memory>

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

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A task's end, normal or by an exception, concerns nobody else: there is no one to tell.
void ignore_end(std::exception_ptr) {}

// The Origin header when given once; a request that gives it twice is treated as naming
// no acceptable origin.
std::optional<std::optional<std::string_view>> origin_of(const http::request<http::string_body>& req) {
  auto n = req.count(http::field::origin);
  if (n == 0) return std::optional<std::string_view>();
  if (n > 1) return std::nullopt;
  return std::optional<std::string_view>(req[http::field::origin]);
}

asio::awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::string_body>& req) {
  http::response<http::empty_body> res{http::status::forbidden, req.version()};
  res.keep_alive(false);
  res.prepare_payload();
  co_await http::async_write(stream, res, kNoThrow);
  error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> handle_connection(tcp::socket socket, std::string peer, std::shared_ptr<const Handle> app) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  if (auto [ec, n] = co_await http::async_read(stream, buffer, req, kNoThrow); ec) co_return;
  // Web pages may open sockets to loopback too; they must not read the library.
  auto origin = origin_of(req);
  if (!origin || !origin_allowed(*origin)) {
    co_await refuse(stream, req);
    co_return;
  }
  websocket::stream<beast::tcp_stream> ws(std::move(stream));
  if (auto [ec] = co_await ws.async_accept(req, kNoThrow); ec) co_return;

  fmt::print(stderr, "[bridge] adobe plugin connected from {}\n", peer);
  ws.text(true);
  const std::string welcome = welcome_text();
  co_await ws.async_write(asio::buffer(welcome), kNoThrow);  // a lost greeting is not fatal

  for (;;) {
    beast::flat_buffer message;
    if (auto [ec, n] = co_await ws.async_read(message, kNoThrow); ec) break;
    if (!ws.got_text()) continue;
    std::optional<std::string> reply;
    try {
      reply = handle_message(*app, beast::buffers_to_string(message.data()));
    } catch (const std::exception&) {
      // Abnormal: a lock held while it happened is poisoned; this request gets no reply.
    }
    if (!reply) continue;
    ws.text(true);
    if (auto [ec, n] = co_await ws.async_write(asio::buffer(*reply), kNoThrow); ec) break;
  }
  fmt::print(stderr, "[bridge] adobe plugin disconnected from {}\n", peer);
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<const Handle> app) {
  for (;;) {
    // Each connection gets a strand of its own: its reads, writes and the frames the
    // WebSocket layer answers by itself never run at the same time.
    asio::any_io_executor strand = asio::make_strand(acceptor.get_executor());
    auto [ec, socket] = co_await acceptor.async_accept(strand, kNoThrow);
    if (ec) {
      fmt::print(stderr, "[bridge] {}\n", ec.message());
      co_return;
    }
    error_code peer_ec;
    tcp::endpoint peer = socket.remote_endpoint(peer_ec);
    if (peer_ec) continue;  // gone before it could be served
    std::string address = fmt::format("{}:{}", peer.address().to_string(), peer.port());
    asio::co_spawn(strand, handle_connection(std::move(socket), std::move(address), app), ignore_end);
  }
}

}  // namespace

std::optional<uint16_t> run(asio::io_context& io, Handle handle, uint16_t port) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  tcp::acceptor acceptor(io);
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  tcp::endpoint bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) {
    fmt::print(stderr, "[bridge] port {} already in use? close any other Velmora instance\n", port);
    return std::nullopt;
  }
  fmt::print(stderr, "[bridge] listening on 127.0.0.1:{}\n", bound.port());
  asio::co_spawn(io, accept_loop(std::move(acceptor), std::make_shared<const Handle>(handle)), ignore_end);
  return bound.port();
}

}  // namespace velmora::bridge
