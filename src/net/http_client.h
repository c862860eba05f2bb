// The HTTP client of the online services.
//
// One client serves one call: it is made with its options (time-out, user agent, trust),
// sends one request and is discarded. Connections are verified TLS for https addresses:
// against the embedded roots (account and sync) or the system's store (the updater); a
// caller may give its own PEM roots instead, which then are the only ones trusted.
//
// Failure texts: "builder error" for an address that is not an http or https URL;
// "error sending request for url ({url})" when no reply head arrives (no connection, a
// failed handshake, the time-out); "error decoding response body" when the body breaks
// off after the head. A reply of any status is a success of the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::net {

enum class Roots { Embedded, System };

struct ClientOptions {
  std::chrono::milliseconds timeout{0};          // the whole exchange; 0: none
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  std::chrono::seconds stall_timeout{0};         // abort when no byte arrives for this long; 0: never
  std::optional<std::string> user_agent;         // none: no User-Agent header
  Roots roots = Roots::Embedded;
  std::optional<std::string> ca_pem;  // trust exactly these roots instead of `roots`
  bool follow_redirects = false;
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> bearer;  // Authorization: Bearer {token}
  std::optional<std::string> body;    // sent as is (give the Content-Type in `headers`)
  std::vector<FormPart> form;         // a multipart/form-data body when not empty
};

struct Response {
  int status = 0;
  std::string content_type;               // the reply's Content-Type header, empty when none
  std::optional<uint64_t> content_length; // as announced
  std::string body;                       // raw bytes (empty when streamed to a sink)
};

// Called for each received chunk of the body with the reply's status and announced length;
// an error ends the transfer and becomes the call's error.
using ChunkSink = std::function<Result<void>(std::string_view chunk, int status, std::optional<uint64_t> total)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and keeps the whole body.
  virtual Result<Response> send(const Request& request) = 0;
  // Sends the request and hands the body to `sink` chunk by chunk instead of keeping it.
  virtual Result<Response> send(const Request& request, const ChunkSink& sink) = 0;
};

// A libcurl client with these options; fails with "builder error" when it cannot be made.
Result<std::unique_ptr<HttpClient>> make_client(const ClientOptions& options);

// "404 Not Found": the status code, a blank and its standard reason phrase, or
// "<unknown status code>" for a code without one.
std::string status_text(int status);

// The body as UTF-8 text: decoded by the charset the Content-Type declares (UTF-8 when
// none or unknown), a byte-order mark (which wins over the declared charset) dropped,
// undecodable bytes replaced by U+FFFD.
std::string body_text(const Response& response);

// Removes every trailing "/" of a base address.
std::string trim_trailing_slashes(std::string_view base);

}  // namespace velmora::net
