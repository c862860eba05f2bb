// Loopback stand-ins for the Velmora service: an HTTP or HTTPS server on 127.0.0.1 that
// records every request, answers with the handlers a test gives it, and refuses to serve
// more than a bounded number of requests, each within bounded read and write times.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace velmora::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw query of the target, without "?"
  httplib::Headers headers;
  std::string body;
  httplib::MultipartFormDataMap files;
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

// A test CA and a server certificate for 127.0.0.1 made with the openssl tool.
struct TestCertificates {
  TestCertificates();  // fails the test when openssl fails
  TempDir dir;
  std::filesystem::path ca_cert, server_cert, server_key;
  std::string ca_pem() const;
};

class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeService();                                      // plain HTTP
  explicit FakeService(const TestCertificates& tls);  // HTTPS with the test CA's certificate
  ~FakeService();

  // Register before start().
  void get(const std::string& path, Handler h);
  void post(const std::string& path, Handler h);
  void start();

  std::string base() const;  // "http://127.0.0.1:PORT" or "https://..."
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;

  static constexpr size_t kMaxRequests = 64;

 private:
  Handler recording(Handler h);

  std::unique_ptr<httplib::Server> server_;
  std::atomic<size_t> served_{0};
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (taken and released again).
int closed_port();

// An address of this machine that stands for another one: nothing may send it a password
// or a token in clear. 127.0.0.2 (loopback, but not one of the names credentials may go to
// in clear) unless VELMORA_TEST_FOREIGN_ADDRESS names another: tests/netns/run.sh gives a
// non-loopback address of a network namespace of its own.
std::string foreign_address();

// A TCP listener on foreign_address() that answers nothing: it counts the connections made
// to it and keeps what they send, closing each as soon as it falls silent, so that a
// client that reaches it fails at once instead of waiting for a reply.
class Eavesdropper {
 public:
  Eavesdropper();  // fails the test when it cannot listen
  ~Eavesdropper();
  Eavesdropper(const Eavesdropper&) = delete;
  Eavesdropper& operator=(const Eavesdropper&) = delete;

  std::string authority() const;  // "{address}:{port}"
  size_t connections() const;
  std::string heard() const;  // every byte received, in order of arrival

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  size_t connections_ = 0;
  std::string heard_;
};

// Bodies a hostile service sends, made as they are sent rather than held: `bytes` of
// filler with that Content-Length, an endless chunked body, or one that trickles
// `chunk` bytes every `every`.
void send_huge(httplib::Response& res, uint64_t bytes, const std::string& type = "application/json");
void send_endless(httplib::Response& res);
void send_trickle(httplib::Response& res, size_t chunk, std::chrono::milliseconds every);

// This process's peak resident memory since the last reset_peak_memory() (Linux
// clear_refs and VmHWM), for the tests that bound what a reply may make the program hold.
void reset_peak_memory();
uint64_t peak_memory_bytes();
uint64_t resident_memory_bytes();

// Makes writes to regular files fail beyond `bytes` (RLIMIT_FSIZE, SIGXFSZ ignored) while
// it lives: the one way to make a rename-replace fail with the old file still in place.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t old_soft_;
  void (*old_handler_)(int);
};

// Runs a shell command; true when it exits with status 0.
bool run_tool(const std::string& command);

}  // namespace velmora::testing
