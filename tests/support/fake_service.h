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

  // Register before start(). The server listens on 127.0.0.1 unless told another address
  // (127.0.0.2 stands for a host that is not this computer's loopback name).
  void listen_on(std::string host) { host_ = std::move(host); }
  void get(const std::string& path, Handler h);
  void post(const std::string& path, Handler h);
  void start();

  std::string base() const;  // "http://127.0.0.1:PORT" or "https://...", with its own address
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;

  static constexpr size_t kMaxRequests = 64;

 private:
  Handler recording(Handler h);

  std::unique_ptr<httplib::Server> server_;
  std::atomic<size_t> served_{0};
  bool tls_ = false;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (taken and released again).
int closed_port();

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
