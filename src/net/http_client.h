// The HTTP client of the online services.
//
// One client serves one call: it is made with its options (time-out, user agent, trust),
// sends one request and is discarded. Connections are verified TLS for https addresses:
// against the embedded roots (account and sync) or the system's store (the updater); a
// caller may give its own PEM roots instead, which then are the only ones trusted.
//
// Failure texts: "builder error" for an address that is not an http or https URL, or for a
// header (the bearer token included) holding anything but visible ASCII, blanks and tabs;
// "error sending request for url ({url})" when no reply head arrives (no connection, a
// failed handshake, the time-out); "error decoding response body" when the body breaks
// off after the head; "the reply is larger than {cap}", "the reply took longer than
// {time}" and "the reply came slower than {n} bytes per second for {s} s" when one of
// the client's bounds ends the transfer; "refused a redirect to {url}: only https is
// followed". A reply of any status is a success of the client.
//
// Bounds: a body beyond `max_body` ends the transfer (announced or not), whether the
// body is kept or handed to a sink; `timeout` covers the whole exchange; `low_speed`
// ends a transfer that trickles. Redirects, when followed, go to https addresses only.
//
// Proxies: those the environment names (http_proxy and the like) are used, except for an
// address of this computer (localhost, 127.x.y.z, [::1]), which is always reached
// directly; what is sent to it in clear never leaves the machine.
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

// A transfer that receives fewer than `bytes_per_second` on average over any `seconds`
// long stretch is ended. Zero: no limit.
struct LowSpeed {
  uint64_t bytes_per_second = 0;
  std::chrono::seconds seconds{0};
};

// The cap every account, sync and update-check reply body is held to.
inline constexpr uint64_t kServiceReplyCap = uint64_t{1} << 20;

struct ClientOptions {
  std::chrono::milliseconds timeout{0};          // the whole exchange; 0: none
  std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
  LowSpeed low_speed;
  uint64_t max_body = kServiceReplyCap;   // bytes of body the client accepts
  std::optional<std::string> user_agent;  // none: no User-Agent header
  Roots roots = Roots::Embedded;
  std::optional<std::string> ca_pem;  // trust exactly these roots instead of `roots`
  bool follow_redirects = false;      // GET only, to https addresses only, at most 10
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
  std::string content_type;                // the reply's Content-Type header, empty when none
  std::optional<uint64_t> content_length;  // as announced
  std::string body;                        // raw bytes (empty when streamed to a sink)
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

// A text a service sent, as an error message may quote it: at most kExcerptCap bytes, cut
// at a character boundary and then marked with "…".
inline constexpr size_t kExcerptCap = 1024;
std::string excerpt(std::string_view text);

// "1 MiB", "2048 MiB", "1500 bytes": a size as the bound texts name it.
std::string size_text(uint64_t bytes);

// Whether the text may stand in a header value: visible ASCII, blanks and tabs. A token
// (`visible_ascii`) holds visible ASCII only.
bool header_safe(std::string_view value);
bool visible_ascii(std::string_view token);

// Whether `text` begins with `prefix` (lower case ASCII), ASCII letters compared in either
// case: schemes and host names, which URLs read so. Other bytes compare exactly, so that no
// look-alike letter of another script passes.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

}  // namespace velmora::net
