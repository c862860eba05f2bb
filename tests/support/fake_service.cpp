#include "support/fake_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace velmora::testing {

// An absent header and a header with an empty value both give ""; has_header tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// The subshell's output and errors are discarded; any nonzero status from system, including a
// shell that could not run, counts as failure.
bool run_tool(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

TestCertificates::TestCertificates() {
  ca_cert = dir / "ca.crt";
  server_cert = dir / "server.crt";
  server_key = dir / "server.key";
  auto d = dir.path().string();
  write_file(dir / "san.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  bool ok = run_tool("cd '" + d +
                     "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key"
                     " -out ca.crt -days 2 -subj '/CN=Velmora Test CA'"
                     " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
                     " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
                     " -out server.csr -subj /CN=127.0.0.1"
                     " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
                     " -out server.crt -days 2 -extfile san.ext");
  if (!ok) ADD_FAILURE() << "openssl could not make the test certificates";
}

std::string TestCertificates::ca_pem() const { return read_file(ca_cert); }

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {}

FakeService::FakeService(const TestCertificates& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.server_cert.c_str(), tls.server_key.c_str())), tls_(true) {}

// stop() comes before join because listen_after_bind blocks the serving thread until the server is
// stopped.
FakeService::~FakeService() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

// Each handler records its request (body and parts included) before it answers.
FakeService::Handler FakeService::recording(Handler h) {
  // The request is stored in its own scope so mu_ is released before the handler runs. The query
  // is what follows the first '?' of the target: "/a?x=1&y=2" gives "x=1&y=2", and a target
  // without '?' leaves it empty.
  return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard l(mu_);
      RecordedRequest r{req.method, req.path, "", req.headers, req.body, req.files};
      auto q = req.target.find('?');
      if (q != std::string::npos) r.query = req.target.substr(q + 1);
      requests_.push_back(std::move(r));
    }
    h(req, res);
  };
}

void FakeService::get(const std::string& path, Handler h) { server_->Get(path, recording(std::move(h))); }
void FakeService::post(const std::string& path, Handler h) { server_->Post(path, recording(std::move(h))); }

void FakeService::start() {
  server_->set_read_timeout(5, 0);
  server_->set_write_timeout(5, 0);
  server_->set_keep_alive_max_count(8);
  // Runs before routing, so every request counts, matched or not. With kMaxRequests 64, the 64th
  // passes (++served_ gives 64) and the 65th gets 429 without reaching a handler or being
  // recorded.
  server_->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
    if (++served_ <= kMaxRequests) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 429;
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding to any port lets the system choose a free one; when binding fails, the assertion
  // returns from start before any thread is made.
  port_ = server_->bind_to_any_port("127.0.0.1");
  ASSERT_GT(port_, 0);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits at most 200 × 5 ms = 1 s for the server to report running, then returns either way.
  for (int i = 0; i < 200 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string FakeService::base() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard l(mu_);
  return requests_;
}

// Binding port 0 makes the system choose a free port, getsockname reads it, and closing the socket
// leaves it unused. If socket, bind or getsockname fails, addr.sin_port is still 0, so 0 is
// returned along with the test failure.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  if (!bound) ADD_FAILURE() << "no loopback port to leave closed";
  return ntohs(addr.sin_port);
}

std::string foreign_address() {
  const char* given = std::getenv("VELMORA_TEST_FOREIGN_ADDRESS");
  // An empty variable counts as unset.
  return given && *given ? given : "127.0.0.2";
}

Eavesdropper::Eavesdropper() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // On any failure no thread starts and port_ stays 0; an fd_ already opened is closed by the
  // destructor.
  if (fd_ < 0 || ::inet_pton(AF_INET, foreign_address().c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
    ADD_FAILURE() << "cannot listen on " << foreign_address() << ": " << std::strerror(errno);
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Read back because the bind asked for port 0.
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;  // shut down by the destructor
      {
        std::lock_guard l(mu_);
        ++connections_;
      }
      // A read that waits 200 ms fails, ending the loop below, so a client that sends and then
      // waits for a reply has its connection closed.
      timeval quiet{0, 200 * 1000};  // silent this long: the client waits for an answer
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
      char buf[4096];
      // Connections are served one at a time; each chunk is appended under the lock, so heard()
      // can see a connection's bytes before it closes.
      for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) {
        std::lock_guard l(mu_);
        heard_.append(buf, static_cast<size_t>(n));
      }
      ::close(c);
    }
  });
}

Eavesdropper::~Eavesdropper() {
  // shutdown, not close, makes the blocked accept4 fail; the descriptor is closed only after the
  // join, once the thread can no longer use it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends the waiting accept
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

std::string Eavesdropper::authority() const { return foreign_address() + ":" + std::to_string(port_); }

size_t Eavesdropper::connections() const {
  std::lock_guard l(mu_);
  return connections_;
}

std::string Eavesdropper::heard() const {
  std::lock_guard l(mu_);
  return heard_;
}

}  // namespace velmora::testing

namespace velmora::testing {
namespace {

constexpr size_t kFill = 64 * 1024;

// Built once on first use; every body provider writes from this one block, so a body of any size
// holds 64 KiB.
const std::string& filler() {
  static const std::string block(kFill, 'x');
  return block;
}

// The key must include its colon. "VmHWM:    2048 kB" gives stoull 2048 (leading spaces skipped, "
// kB" ignored), times 1024 = 2097152: the result is in bytes. 0 when the line or the file is
// missing.
uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size())) * 1024;
  return 0;
}

}  // namespace

void send_huge(httplib::Response& res, uint64_t bytes, const std::string& type) {
  // Each call writes at most kFill bytes, so a 1 MiB body takes 16 calls; offset is unused because
  // every byte is the same.
  res.set_content_provider(bytes, type, [](size_t offset, size_t length, httplib::DataSink& sink) {
    (void)offset;
    return sink.write(filler().data(), std::min(length, kFill));
  });
}

void send_endless(httplib::Response& res) {
  // Never calls sink.done, so the body ends only when a write fails.
  res.set_chunked_content_provider("application/json",
                                   [](size_t, httplib::DataSink& sink) { return sink.write(filler().data(), kFill); });
}

void send_trickle(httplib::Response& res, size_t chunk, std::chrono::milliseconds every) {
  res.set_chunked_content_provider("application/octet-stream", [chunk, every](size_t, httplib::DataSink& sink) {
    // Sleeps before every chunk, on the thread serving that connection; chunks above kFill are cut
    // to 64 KiB.
    std::this_thread::sleep_for(every);
    return sink.write(filler().data(), std::min(chunk, kFill));
  });
}

// Writing "5" to clear_refs resets the VmHWM peak to the current resident size.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
uint64_t peak_memory_bytes() { return status_kib("VmHWM:"); }
uint64_t resident_memory_bytes() { return status_kib("VmRSS:"); }

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  // SIGXFSZ is ignored first so that a write past the limit fails instead of ending the process;
  // only the soft limit changes, the hard one is kept.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit l{};
  ::getrlimit(RLIMIT_FSIZE, &l);
  old_soft_ = l.rlim_cur;
  l.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &l);
}

// Undoes the constructor in reverse: the soft limit first, then the old SIGXFSZ handler.
FileSizeLimit::~FileSizeLimit() {
  rlimit l{};
  ::getrlimit(RLIMIT_FSIZE, &l);
  l.rlim_cur = old_soft_;
  ::setrlimit(RLIMIT_FSIZE, &l);
  std::signal(SIGXFSZ, old_handler_);
}

}  // namespace velmora::testing
