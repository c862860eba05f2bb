// The libcurl implementation of the HTTP client: one easy handle per call, multipart bodies
// through curl_mime, trust given as an in-memory PEM blob so that no file of the machine's
// trust store is consulted for the embedded roots. The body cap, the low-speed window and
// the refusal of unsafe headers live here, so that no caller can forget them.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "net/roots.h"

namespace velmora::net {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owners of libcurl's handles, each freed by the call libcurl gives for it.
using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
using Mime = std::unique_ptr<curl_mime, void (*)(curl_mime*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;
using Url = std::unique_ptr<CURLU, void (*)(CURLU*)>;
using CurlText = std::unique_ptr<char, void (*)(void*)>;

// One part of a parsed URL; none when it has no such part.
CurlText url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) text = nullptr;
  return CurlText(text, curl_free);
}

// The host of an absolute http or https URL, as curl itself reads it; none for any other
// text.
std::optional<std::string> http_host(const std::string& url) {
  Url u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  CurlText scheme = url_part(u.get(), CURLUPART_SCHEME);
  CurlText host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host.get()[0] == '\0') return std::nullopt;
  std::string_view s(scheme.get());
  if (s != "http" && s != "https") return std::nullopt;
  return std::string(host.get());
}

// This computer's own addresses as curl writes a parsed host: every spelling of an IPv4
// loopback address comes out dotted (127.1 as 127.0.0.1), IPv6 ones compressed in brackets,
// names in the case they were given.
bool loopback_host(std::string_view host) {
  return (host.size() == 9 && starts_with_nocase(host, "localhost")) || host == "[::1]" || host.starts_with("127.");
}

// Adds one line to a header list; the list stays as it was when libcurl cannot add it.
void append(HeaderList& list, const std::string& line) {
  if (curl_slist* longer = curl_slist_append(list.get(), line.c_str())) {
    (void)list.release();  // the same list, now longer: libcurl hands back its head
    list.reset(longer);
  }
}

// A header name is a token; a value holds visible ASCII, blanks and tabs; the bearer token
// visible ASCII only. Anything else could end the header line early (CR LF) and forge
// headers of its own.
bool headers_safe(const Request& request, const ClientOptions& options) {
  for (const auto& [name, value] : request.headers)
    if (name.empty() || !visible_ascii(name) || name.find(':') != std::string::npos || !header_safe(value))
      return false;
  if (request.bearer && !visible_ascii(*request.bearer)) return false;
  return !options.user_agent || header_safe(*options.user_agent);
}

std::string duration_text(std::chrono::milliseconds d) { return fmt::format("{:g} s", d.count() / 1000.0); }

using Clock = std::chrono::steady_clock;

struct Transfer {
  CURL* handle = nullptr;
  const ClientOptions* options = nullptr;
  std::string* body = nullptr;  // when keeping the body
  const ChunkSink* sink = nullptr;
  uint64_t received = 0;
  std::optional<Error> error;  // why a callback ended the transfer
  // The low-speed window: bytes moved when it began, and when.
  curl_off_t window_bytes = 0;
  Clock::time_point window_start = Clock::now();
  bool too_slow = false;
};

std::optional<uint64_t> announced_length(CURL* h) {
  curl_off_t len = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK || len < 0) return std::nullopt;
  return static_cast<uint64_t>(len);
}

Error too_large(const ClientOptions& o) {
  return Error(fmt::format("the reply is larger than {}", size_text(o.max_body)));
}

size_t on_data(char* data, size_t, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (n > t->options->max_body - t->received) {
    t->error = too_large(*t->options);
    return CURL_WRITEFUNC_ERROR;
  }
  t->received += n;
  if (t->body) {
    t->body->append(data, n);
    return n;
  }
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (auto r = (*t->sink)(std::string_view(data, n), static_cast<int>(status), announced_length(t->handle)); !r) {
    t->error = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

// Called by libcurl at least once a second: ends a transfer whose last window moved fewer
// bytes than the low-speed limit asks for.
int on_progress(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(p);
  const LowSpeed& limit = t->options->low_speed;
  auto now = Clock::now();
  if (now - t->window_start < limit.seconds) return 0;
  curl_off_t moved = dlnow + ulnow - t->window_bytes;
  if (static_cast<uint64_t>(moved) < limit.bytes_per_second * static_cast<uint64_t>(limit.seconds.count())) {
    t->too_slow = true;
    return 1;
  }
  t->window_bytes = dlnow + ulnow;
  t->window_start = now;
  return 0;
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(ClientOptions options) : options_(std::move(options)) {}

  Result<Response> send(const Request& request) override { return perform(request, nullptr); }
  Result<Response> send(const Request& request, const ChunkSink& sink) override { return perform(request, &sink); }

 private:
  ClientOptions options_;

  // Trust: an in-memory blob and no CA file or folder, unless the system store is asked for.
  void set_trust(CURL* h) const {
    std::string_view pem;
    if (options_.ca_pem)
      pem = *options_.ca_pem;
    else if (options_.roots == Roots::Embedded)
      pem = embedded_roots();
    else
      return;  // the system store, as libcurl was built to find it
    curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  }

  void set_bounds(CURL* h, const Request& request, Transfer& transfer) const {
    if (options_.timeout.count() > 0)
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    if (options_.connect_timeout.count() > 0)
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    // An announced length beyond the cap is refused before any body byte is taken.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<uint64_t>(options_.max_body, INT64_MAX)));
    if (options_.low_speed.bytes_per_second > 0 && options_.low_speed.seconds.count() > 0) {
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    }
    bool follow = options_.follow_redirects && request.method == "GET";
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  }

  // The text of a transfer that did not end well; `status` is 0 when no reply head came.
  Error failure(CURLcode rc, long status, const Transfer& transfer, const Request& request) const {
    if (transfer.error) return *transfer.error;
    if (status == 0) return Error(fmt::format("error sending request for url ({})", request.url));
    if (rc == CURLE_FILESIZE_EXCEEDED) return too_large(options_);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return Error(fmt::format("the reply took longer than {}", duration_text(options_.timeout)));
    if (transfer.too_slow)
      return Error(fmt::format("the reply came slower than {} bytes per second for {} s",
                               options_.low_speed.bytes_per_second, options_.low_speed.seconds.count()));
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status <= 399) {
      // The refused address is where libcurl stopped: the effective one.
      char* location = nullptr;
      curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &location);
      return Error(
          fmt::format("refused a redirect to {}: only https is followed", location ? location : "another address"));
    }
    return Error("error decoding response body");
  }

  Result<Response> perform(const Request& request, const ChunkSink* sink) {
    auto host = http_host(request.url);
    if (!host || !headers_safe(request, options_)) return fail("builder error");
    // Declared in this order so that the easy handle goes first, then what it used.
    HeaderList headers(nullptr, curl_slist_free_all);
    Mime mime(nullptr, curl_mime_free);
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return fail("builder error");
    CURL* h = easy.get();
    Response response;
    Transfer transfer;
    transfer.handle = h;
    transfer.options = &options_;
    transfer.body = sink ? nullptr : &response.body;
    transfer.sink = sink;

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A proxy named by the environment is another machine: what goes to this one's own
    // address (in clear, when it is http) goes there directly.
    if (loopback_host(*host)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    set_bounds(h, request, transfer);
    if (options_.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent->c_str());
    set_trust(h);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    append(headers, "Expect:");  // no 100-continue round trip for bodies
    for (const auto& [name, value] : request.headers) append(headers, fmt::format("{}: {}", name, value));
    if (request.bearer) append(headers, fmt::format("Authorization: Bearer {}", *request.bearer));

    if (!request.form.empty()) {
      mime.reset(curl_mime_init(h));
      for (const auto& p : request.form) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, p.name.c_str());
        curl_mime_filename(part, p.filename.c_str());
        curl_mime_type(part, p.content_type.c_str());
        curl_mime_data(part, p.data.data(), p.data.size());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      const std::string& body = request.body ? *request.body : std::string();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
      if (!request.body) append(headers, "Content-Type:");  // none for an empty body
    } else if (request.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    response.status = static_cast<int>(status);
    if (type) response.content_type = type;
    response.content_length = announced_length(h);
    if (rc != CURLE_OK || transfer.error) return fail(failure(rc, status, transfer, request));
    return response;
  }
};

}  // namespace

Result<std::unique_ptr<HttpClient>> make_client(const ClientOptions& options) {
  global_init();
  return std::unique_ptr<HttpClient>(new CurlClient(options));
}

}  // namespace velmora::net
