// Cloud sync: uploads one client's brand package to the service and answers its id there
// and the link to its web view.
//
// The connection lock is held only while the package is built, never during the upload.
// Nothing is sent unless a service address and a token are stored; the command changes
// neither the library nor the stored account. The reply body is held to the client's cap
// for service replies, and an error quotes at most an excerpt of it.
#include <fmt/format.h>

#include "account/service.h"
#include "commands/db_access.h"
#include "commands/handlers.h"
#include "commands/online.h"
#include "commands/packages.h"
#include "model/identity.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

struct SyncResult {
  std::string client_id;
  std::string url;
};

std::string to_json(const SyncResult& r) {
  json::Value v = json::Value::object();
  v["client_id"] = r.client_id;
  v["url"] = r.url;
  return json::compact(v);
}

// The link: an absolute `url` as sent, anything else appended to the base as it is.
std::string link_for(const std::string& base, const std::string& url) {
  return url.starts_with("http") ? url : base + url;
}

Result<SyncResult> read_reply(const net::Response& reply, const std::string& base, const std::string& client_id) {
  std::string text = net::body_text(reply);
  if (reply.status < 200 || reply.status > 299)
    return fail(fmt::format("Server-Fehler ({}): {}", net::status_text(reply.status), net::excerpt(text)));
  auto doc = json::parse(text);
  if (!doc) return fail(fmt::format("Antwort nicht JSON: {} · {}", doc.error().text(), net::excerpt(text)));
  const json::Value* id = doc->is_object() ? json::member(*doc, "client_id") : nullptr;
  const json::Value* url = doc->is_object() ? json::member(*doc, "url") : nullptr;
  SyncResult out;
  out.client_id = id && id->is_string() ? id->get<std::string>() : client_id;
  out.url = link_for(base, url && url->is_string() ? url->get<std::string>() : std::string());
  return out;
}

}  // namespace

Result<std::string> client_sync_to_cloud(Context& ctx, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto lib = storage::ensure_library_dir(ctx.paths);
  if (!lib) return fail(lib.error());
  auto package = with_db(ctx, [&](sqlite3* conn) { return build_velmora_in_memory(conn, *lib, *client_id); });
  if (!package) return fail(package.error());

  account::Env env = account_env(ctx);
  account::StoredAccount stored = account::load(env);
  if (!stored.server || !stored.token) return fail("Bitte melde dich erst an (Account-Button oben rechts).");
  std::string base = net::trim_trailing_slashes(*stored.server);

  net::Request request;
  request.method = "POST";
  request.url = base + "/api/sync.php";
  request.bearer = *stored.token;
  request.form.push_back(net::FormPart{"pkg", "client.velmora", "application/vnd.velmora.package+zip",
                                       std::string(package->begin(), package->end())});
  package->clear();
  auto client = account::make_service_client(env, std::chrono::seconds(120), fmt::format("Velmora/{}", model::kAppVersion));
  if (!client) return fail(client.error());
  auto reply = (*client)->send(request);
  if (!reply) return fail(reply.error());
  auto result = read_reply(*reply, base, *client_id);
  if (!result) return fail(result.error());
  return to_json(*result);
}

}  // namespace velmora::commands
