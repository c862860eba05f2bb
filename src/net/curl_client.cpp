// The libcurl implementation of the HTTP client: one easy handle per call, multipart bodies
// through curl_mime, trust given as an in-memory PEM blob so that no file of the machine's
// trust store is consulted for the embedded roots.
#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

#include "net/http_client.h"
#include "net/roots.h"

namespace velmora::net {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// True for an absolute http or https URL with a host, as curl itself reads it.
bool valid_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      std::string_view s(scheme);
      ok = (s == "http" || s == "https") && host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  return ok;
}

struct Transfer {
  CURL* handle = nullptr;
  std::string* body = nullptr;  // when keeping the body
  const ChunkSink* sink = nullptr;
  std::optional<Error> sink_error;
};

std::optional<uint64_t> announced_length(CURL* h) {
  curl_off_t len = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) != CURLE_OK || len < 0) return std::nullopt;
  return static_cast<uint64_t>(len);
}

size_t on_data(char* data, size_t, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  if (t->body) {
    t->body->append(data, n);
    return n;
  }
  long status = 0;
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
  if (auto r = (*t->sink)(std::string_view(data, n), static_cast<int>(status), announced_length(t->handle)); !r) {
    t->sink_error = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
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

  Result<Response> perform(const Request& request, const ChunkSink* sink) {
    if (!valid_url(request.url)) return fail("builder error");
    CURL* h = curl_easy_init();
    if (!h) return fail("builder error");
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;
    Response response;
    Transfer transfer{h, sink ? nullptr : &response.body, sink, std::nullopt};

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    if (options_.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    if (options_.connect_timeout.count() > 0)
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
    if (options_.stall_timeout.count() > 0) {
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
    }
    if (options_.user_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent->c_str());
    set_trust(h);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for bodies
    for (const auto& [name, value] : request.headers)
      headers = curl_slist_append(headers, fmt::format("{}: {}", name, value).c_str());
    if (request.bearer) headers = curl_slist_append(headers, fmt::format("Authorization: Bearer {}", *request.bearer).c_str());

    if (!request.form.empty()) {
      mime = curl_mime_init(h);
      for (const auto& p : request.form) {
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, p.name.c_str());
        curl_mime_filename(part, p.filename.c_str());
        curl_mime_type(part, p.content_type.c_str());
        curl_mime_data(part, p.data.data(), p.data.size());
      }
      curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      const std::string& body = request.body ? *request.body : std::string();
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, body.c_str());
      if (!request.body) headers = curl_slist_append(headers, "Content-Type:");  // none for an empty body
    } else if (request.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* type = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
    response.status = static_cast<int>(status);
    if (type) response.content_type = type;
    response.content_length = announced_length(h);

    curl_easy_cleanup(h);
    curl_mime_free(mime);
    curl_slist_free_all(headers);

    if (transfer.sink_error) return fail(*transfer.sink_error);
    if (rc != CURLE_OK) {
      if (status != 0) return fail("error decoding response body");
      return fail(fmt::format("error sending request for url ({})", request.url));
    }
    return response;
  }
};

}  // namespace

Result<std::unique_ptr<HttpClient>> make_client(const ClientOptions& options) {
  global_init();
  return std::unique_ptr<HttpClient>(new CurlClient(options));
}

}  // namespace velmora::net
