// The upload of cloud sync and the reading of its reply.
#include "account/sync.h"

#include <fmt/format.h>

#include "account/service.h"
#include "json/json.h"
#include "model/identity.h"
#include "net/http_client.h"

namespace velmora::account {
namespace {

// The link: an absolute `url` as sent, anything else appended to the base as it is.
std::string link_for(const std::string& base, const std::string& url) {
  return url.starts_with("http") ? url : base + url;
}

// A status outside 200 to 299 fails before the body is parsed, quoting the status text and an
// excerpt of the body; a 2xx body must parse as JSON.
Result<SyncResult> read_reply(const net::Response& reply, const std::string& base, const std::string& client_id) {
  std::string text = net::body_text(reply);
  if (reply.status < 200 || reply.status > 299)
    return fail(fmt::format("Server-Fehler ({}): {}", net::status_text(reply.status), net::excerpt(text)));
  auto doc = json::parse(text);
  if (!doc)
    return fail(
        doc.error().context(fmt::format("Antwort nicht JSON: {} · {}", doc.error().text(), net::excerpt(text))));
  // A valid JSON reply that is not an object, or lacks these members, still succeeds, with the
  // caller's client_id and the bare base standing in.
  const json::Value* id = doc->is_object() ? json::member(*doc, "client_id") : nullptr;
  const json::Value* url = doc->is_object() ? json::member(*doc, "url") : nullptr;
  SyncResult out;
  // Only a string counts; a numeric client_id in the reply is ignored in favour of the caller's.
  out.client_id = id && id->is_string() ? id->get<std::string>() : client_id;
  out.url = link_for(base, url && url->is_string() ? url->get<std::string>() : std::string());
  return out;
}

}  // namespace

// Writes the two fields as one compact JSON object, under the same keys that read_reply reads.
std::string to_json(const SyncResult& r) {
  json::Value v = json::Value::object();
  v["client_id"] = r.client_id;
  v["url"] = r.url;
  return json::compact(v);
}

Result<SyncResult> upload_package(const Env& env, std::vector<uint8_t> package, const std::string& client_id) {
  StoredAccount stored = load(env);
  if (!stored.server || !stored.token) return fail("Bitte melde dich erst an (Account-Button oben rechts).");
  std::string base = net::trim_trailing_slashes(*stored.server);

  net::Request request;
  request.method = "POST";
  request.url = base + "/api/sync.php";
  // The address is checked before the token is attached, so a refused address never receives it.
  if (auto r = require_secure(request.url); !r) return fail(r.error());
  request.bearer = *stored.token;
  request.form.push_back(net::FormPart{"pkg", "client.velmora", "application/vnd.velmora.package+zip",
                                       std::string(package.begin(), package.end())});
  package = {};  // one copy of the package at a time
  auto client = make_service_client(env, std::chrono::seconds(120), fmt::format("Velmora/{}", model::kAppVersion));
  if (!client) return fail(client.error());
  auto reply = (*client)->send(request);
  if (!reply) return fail(reply.error());
  return read_reply(*reply, base, client_id);
}

}  // namespace velmora::account
