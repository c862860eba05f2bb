// velmora-testhost: a headless shell for tests and benchmarks.
//
// Runs the same set-up as the desktop program (no window, no menu) on the HOME it is given,
// with the plug-in bridge on --bridge-port (default the program's own port; 0 picks a free
// one, named by the bridge's "listening on" line), binds 127.0.0.1:PORT and prints exactly
// one line when ready:
//   testhost http://127.0.0.1:PORT TOKEN
// Every request must name this host in its Host header (127.0.0.1, localhost or [::1], with
// its port): a site whose name was rebound to the loopback address gets 403 and never the
// page with the token in it. Requests other than the page's own files also need the token
// (Authorization: Bearer, or ?token= for the event stream) and an Origin, when sent, of this
// host; anything else is 403.
//   POST /invoke {"cmd","args"}  -> {"ok": RESULT} | {"error": TEXT}
//   GET  /events?token=...       -> server-sent events, one {"event","payload"} per message
//   POST /dialog {"answers":[..]}-> queues answers for the next open-file dialogs
//   POST /open-file, /open-url   -> the page's shell object
//   GET  /log                    -> message dialogs and opened URLs
//   GET  /, /<file>              -> the interface (--ui DIR), the shell object injected
#include <sys/random.h>

#include <fmt/format.h>
#include <boost/asio.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/beast.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/app.h"
#include "commands/table.h"
#include "host_shell.h"
#include "json/json.h"
#include "platform/file_io.h"
#include "platform/keychain.h"
#include "platform/paths.h"
#include "platform/system_tools.h"
#include "shell/page_policy.h"
#include "shell_script.h"
#include "storage/storage.h"
#include "support/doubles.h"

namespace velmora::testhost {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Port 0 lets the system pick a free port, which main reads back from the acceptor; the keychain
// is "memory" unless --keychain names "secret-service".
struct Options {
  uint16_t port = 0;
  uint16_t bridge_port = bridge::kPort;
  fs::path ui = "ui/dist";
  std::string keychain = "memory";
};

// Built once in main and borrowed by every coroutine, so it must live until http.run() returns;
// origin is compared verbatim with a request's Origin header.
struct Host {
  app::App* app;
  HostShell* shell;
  std::string token;
  std::string origin;  // http://127.0.0.1:PORT
  fs::path ui;
  uint16_t port = 0;
};

// 16 bytes from getrandom, hashed with SHA-256 and cut to 32 hex characters; a short read throws,
// so the host never starts without a token.
std::string random_token() {
  unsigned char b[16];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) throw std::runtime_error("no random source");
  return storage::sha256_hex(b, sizeof b).substr(0, 32);
}

// Every answer is no-store and mirrors the request's HTTP version and keep-alive, which session
// reads back to decide whether to close; prepare_payload sets the length from the body.
Response reply(const Request& req, http::status status, std::string body, std::string_view type = "application/json") {
  Response res{status, req.version()};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// The raw, undecoded value of the first pair whose name is exactly `key`: in
// "/events?a=1&token=ab" the key "token" gives "ab", while "tokenx=1" is skipped because the
// character after the name must be '='. Empty when absent.
std::string query_param(std::string_view target, std::string_view key) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, key.size()) == key && pair.size() > key.size() && pair[key.size()] == '=')
      return std::string(pair.substr(key.size() + 1));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return {};
}

bool own_host(const Host& host, const Request& req) {
  auto name = req[http::field::host];
  for (std::string_view loopback : {"127.0.0.1", "localhost", "[::1]"})
    if (beast::iequals(name, fmt::format("{}:{}", loopback, host.port))) return true;
  return false;
}

// An Origin other than this host refuses even a correct token; without Origin the token alone
// decides, either as an exact "Bearer TOKEN" header or as the token query parameter on any API
// path.
bool authorized(const Host& host, const Request& req) {
  auto origin = req[http::field::origin];
  if (!origin.empty() && origin != host.origin) return false;
  auto auth = req[http::field::authorization];
  if (auth == "Bearer " + host.token) return true;
  return query_param(req.target(), "token") == host.token;
}

// By extension only, matched case-sensitively; anything unlisted goes out as
// application/octet-stream.
std::string_view content_type(const fs::path& p) {
  auto ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js" || ext == ".mjs") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  if (ext == ".woff2") return "font/woff2";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

// The interface's files, never anything outside --ui: the path is taken apart and every
// segment must be a plain name.
Response serve_file(const Host& host, const Request& req) {
  // The query is dropped first; the shell script is generated from the token on each request
  // rather than read from --ui.
  std::string_view target = req.target();
  target = target.substr(0, target.find('?'));
  if (target == "/__velmora_shell.js")
    return reply(req, http::status::ok, shell_script(host.token), "text/javascript; charset=utf-8");
  fs::path rel;
  // Walks the segments after the leading slash, skipping empty ones ("//a", a trailing slash);
  // ".", "..", a backslash or any '%' answers 404, so no encoded form reaches the file system.
  // "/assets/app.js" becomes assets/app.js; "/a/../b" is 404.
  for (size_t pos = 1; pos <= target.size();) {
    size_t next = target.find('/', pos);
    if (next == std::string_view::npos) next = target.size();
    std::string_view seg = target.substr(pos, next - pos);
    if (seg == ".." || seg == "." || seg.find('\\') != std::string_view::npos ||
        seg.find('%') != std::string_view::npos)
      return reply(req, http::status::not_found, "not found", "text/plain");
    if (!seg.empty()) rel /= std::string(seg);
    pos = next + 1;
  }
  // "/" and paths made only of slashes serve index.html.
  if (rel.empty()) rel = "index.html";
  auto bytes = platform::read_file(host.ui / rel);
  if (!bytes) return reply(req, http::status::not_found, "not found", "text/plain");
  if (rel == "index.html") {
    // The shell object must exist before any page script runs.
    std::string tag = "<script src=\"/__velmora_shell.js\"></script>";
    // Inserted right after the first "<head>" (six characters), or at the very start when there is
    // none; only the top-level index.html is changed.
    auto head = bytes->find("<head>");
    if (head != std::string::npos)
      bytes->insert(head + 6, tag);
    else
      bytes->insert(0, tag);
  }
  Response res = reply(req, http::status::ok, std::move(*bytes), content_type(rel));
  // Only files read from --ui carry the policy; the generated script and 404 answers go out
  // without it.
  res.set("Content-Security-Policy", shell::kContentSecurityPolicy);
  return res;
}

asio::awaitable<Response> invoke(const Host& host, const Request& req) {
  auto body = json::parse(req.body());
  const json::Value* cmd = body ? json::member(*body, "cmd") : nullptr;
  if (!cmd || !cmd->is_string()) co_return reply(req, http::status::bad_request, R"({"error":"bad request"})");
  const json::Value* args = json::member(*body, "args");
  std::string name = cmd->get<std::string>();
  // A capacity-1 concurrent channel carries the completion back to this coroutine from whatever
  // thread runs it; the slot holds the one result even when it arrives before async_receive
  // starts.
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1);
  bool known = app::dispatch_command(
      *host.app, app::Request{name, args ? json::compact(*args) : "{}", [channel](Result<std::string> r) {
                                // Success nests the command's JSON text verbatim under "ok";
                                // failure maps the error to text and escapes it under "error".
                                std::string text =
                                    r ? "{\"ok\":" + *r + "}"
                                      : "{\"error\":" + json::compact(json::Value(commands::map_err(r.error()))) + "}";
                                channel->try_send(boost::system::error_code{}, text);
                              }});
  // An unknown command still answers 200 with an error body, like a failed command, so clients
  // only read the body.
  if (!known)
    co_return reply(req, http::status::ok, "{\"error\":" + json::compact(json::Value(app::not_found_text(name))) + "}");
  std::string text = co_await channel->async_receive(asio::use_awaitable);
  co_return reply(req, http::status::ok, std::move(text));
}

// Paths outside the API list are page files: GET only, no token. API paths need authorized; /log
// answers any method, the others need POST or get 405. /events only arrives here when it was not
// authorized, so it gets 403.
asio::awaitable<Response> handle(const Host& host, const Request& req) {
  std::string_view target = req.target();
  std::string_view path = target.substr(0, target.find('?'));
  bool api = path == "/invoke" || path == "/dialog" || path == "/log" || path == "/open-file" || path == "/open-url" ||
             path == "/events";
  if (!api) {
    if (req.method() != http::verb::get) co_return reply(req, http::status::method_not_allowed, "", "text/plain");
    co_return serve_file(host, req);
  }
  if (!authorized(host, req)) co_return reply(req, http::status::forbidden, R"({"error":"forbidden"})");
  if (path == "/invoke" && req.method() == http::verb::post) co_return co_await invoke(host, req);
  if (path == "/log") co_return reply(req, http::status::ok, host.shell->log_json());
  if (path == "/dialog" && req.method() == http::verb::post) {
    auto body = json::parse(req.body());
    const json::Value* answers = body ? json::member(*body, "answers") : nullptr;
    if (!answers || !answers->is_array()) co_return reply(req, http::status::bad_request, R"({"error":"bad request"})");
    std::vector<std::optional<std::string>> queued;
    // A non-string entry queues null, which reads as a cancelled dialog; new answers go after any
    // still queued.
    for (const auto& a : *answers) queued.push_back(a.is_string() ? std::optional(a.get<std::string>()) : std::nullopt);
    host.shell->queue_answers(std::move(queued));
    co_return reply(req, http::status::ok, "null");
  }
  if (path == "/open-file" && req.method() == http::verb::post) {
    auto body = json::parse(req.body());
    // The options are logged as sent (null when the body is no JSON) before the next queued answer
    // is taken; an empty queue answers null.
    host.shell->log("{\"type\":\"open-file\",\"options\":" + (body ? json::compact(*body) : std::string("null")) + "}");
    auto answer = host.shell->next_answer();
    co_return reply(req, http::status::ok, answer ? json::compact(json::Value(*answer)) : "null");
  }
  if (path == "/open-url" && req.method() == http::verb::post) {
    auto body = json::parse(req.body());
    const json::Value* url = body ? json::member(*body, "url") : nullptr;
    // A missing or non-string url is passed on, and logged, as an empty string.
    host.shell->open_url(url && url->is_string() ? url->get<std::string>() : "");
    co_return reply(req, http::status::ok, "null");
  }
  co_return reply(req, http::status::method_not_allowed, R"({"error":"method not allowed"})");
}

// Server-sent events until the client goes away.
asio::awaitable<void> stream_events(const Host& host, beast::tcp_stream& stream, const Request& req) {
  // Headers go out first with chunked encoding; each event then becomes its own chunk "data:
  // {json}\n\n".
  http::response<http::empty_body> res{http::status::ok, req.version()};
  res.set(http::field::content_type, "text/event-stream");
  res.set(http::field::cache_control, "no-store");
  res.chunked(true);
  http::response_serializer<http::empty_body> sr{res};
  co_await http::async_write_header(stream, sr, asio::use_awaitable);
  // Up to 1024 events wait per stream; when full, try_send drops the event instead of blocking
  // emit's task on the HTTP thread.
  auto channel = std::make_shared<Channel>(co_await asio::this_coro::executor, 1024);
  int id = host.shell->subscribe(
      [channel](const std::string& line) { channel->try_send(boost::system::error_code{}, line); });
  // The destructor unsubscribes however the coroutine ends, above all when a write throws because
  // the client left, so the shell stops feeding a channel nobody reads.
  struct Unsubscribe {
    HostShell* shell;
    int id;
    ~Unsubscribe() { shell->unsubscribe(id); }
  } unsubscribe{host.shell, id};
  // An event-stream comment line, so the client sees the stream open before the first event.
  co_await asio::async_write(stream, http::make_chunk(asio::buffer(std::string(": ready\n\n"))), asio::use_awaitable);
  for (;;) {
    std::string line = co_await channel->async_receive(asio::use_awaitable);
    std::string frame = "data: " + line + "\n\n";
    // Lifts the time limit session set for the connection, so an event write is never cut off by
    // it.
    stream.expires_never();
    co_await asio::async_write(stream, http::make_chunk(asio::buffer(frame)), asio::use_awaitable);
  }
}

asio::awaitable<void> session(const Host& host, tcp::socket socket) {
  // Answers go out whole at once: no answer waits for the peer's acknowledgement of the last.
  boost::system::error_code nodelay_ec;
  // Disables Nagle's algorithm; a failure to set it is ignored.
  socket.set_option(tcp::no_delay(true), nodelay_ec);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  try {
    for (;;) {
      // Each request gets ten minutes for reading and answering, and a body of at most 64 MiB.
      stream.expires_after(std::chrono::minutes(10));
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
      Request req = parser.release();
      std::string_view path = req.target();
      bool own = own_host(host, req);
      // Host and token are checked here for /events because stream_events takes over the
      // connection and never returns to this loop.
      if (own && path.substr(0, path.find('?')) == "/events" && authorized(host, req)) {
        co_await stream_events(host, stream, req);
        co_return;
      }
      Response res;
      // A wrong Host gets 403 before any path or token is looked at.
      if (own)
        res = co_await handle(host, req);
      else
        res = reply(req, http::status::forbidden, R"({"error":"forbidden"})");
      // Read before writing, from the keep-alive that reply copied from the request.
      bool keep = res.keep_alive();
      co_await http::async_write(stream, res, asio::use_awaitable);
      if (!keep) break;
    }
  } catch (const boost::system::system_error&) {
    // The peer went away or sent garbage: this connection ends, the host goes on.
  }
  beast::error_code ec;
  // Half-closes the sending side; errors are ignored, as the peer may already be gone.
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> listen(const Host& host, tcp::acceptor acceptor) {
  for (;;) {
    // Each connection runs detached on the same executor; http.run() is called from one thread, so
    // all sessions interleave on it.
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    asio::co_spawn(acceptor.get_executor(), session(host, std::move(socket)), asio::detached);
  }
}

// Every option takes a value: a flag without one, an unknown flag or another keychain name fails;
// a non-numeric port makes std::stoi throw, which nothing here catches.
bool parse_options(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    std::string v = argv[++i];
    if (a == "--port")
      o.port = static_cast<uint16_t>(std::stoi(v));
    else if (a == "--bridge-port")
      o.bridge_port = static_cast<uint16_t>(std::stoi(v));
    else if (a == "--ui")
      o.ui = v;
    else if (a == "--keychain" && (v == "memory" || v == "secret-service"))
      o.keychain = v;
    else
      return false;
  }
  return true;
}

}  // namespace

// Usage errors exit 2 and a failed set-up exits 1 with one line on stderr; the ready line is
// printed only after the listener is bound, so a reader of stdout can connect as soon as it sees
// it.
int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    fmt::print(stderr,
               "usage: velmora-testhost [--port P] [--bridge-port P] [--ui DIR] [--keychain memory|secret-service]\n");
    return 2;
  }
  asio::io_context http(1);
  HostShell shell(http);
  platform::SystemPaths paths;
  platform::LinuxTools tools;
  testing::MemoryKeychain memory_keychain;
  platform::SecretServiceKeychain secret_service;
  app::App application(paths, tools, shell);
  application.bridge_port = options.bridge_port;
  // Both keychains are built; only the chosen one is handed to the application.
  application.keychain =
      options.keychain == "secret-service" ? static_cast<platform::Keychain*>(&secret_service) : &memory_keychain;
  if (auto r = app::setup(application); !r) {
    fmt::print(stderr, "{}\n", app::setup_failure_line(r.error()));
    return 1;
  }
  // Binds IPv4 loopback only; local_endpoint gives the real port when 0 was asked for.
  tcp::acceptor acceptor(http, {asio::ip::make_address("127.0.0.1"), options.port});
  uint16_t port = acceptor.local_endpoint().port();
  Host host{&application, &shell, random_token(), fmt::format("http://127.0.0.1:{}", port), fs::absolute(options.ui),
            port};
  asio::co_spawn(http, listen(host, std::move(acceptor)), asio::detached);
  std::cout << "testhost " << host.origin << " " << host.token << std::endl;
  http.run();
  return 0;
}

}  // namespace velmora::testhost

// The global entry point just forwards to the namespaced main.
int main(int argc, char** argv) { return velmora::testhost::main(argc, argv); }
