// The bridge's greeting, origin rule and request handlers.
//
// Every handler runs to its end on the calling thread: it blocks for the connection lock,
// runs its statements under that one hold and lets go before its reply becomes text, so
// bridge reads are serialised with every command's database work. A poisoned lock, a
// statement that cannot be prepared or a failed search means no reply; an unreadable row
// is left out and a failing step ends a list with what was read.
#include "bridge/messages.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base/unicode.h"
#include "db/access.h"
#include "db/client_order.h"
#include "db/rows.h"
#include "db/statement.h"
#include "model/identity.h"
#include "model/records.h"
#include "search/search.h"
#include "storage/storage.h"

namespace velmora::bridge {
namespace {

constexpr const char* kAssetsOfKindSql =
    "SELECT id, name, sub_kind, format, sha256\n"
    "            FROM assets WHERE client_id = ?1 AND kind = ?2 ORDER BY sort LIMIT 300";
constexpr const char* kAssetsSql =
    "SELECT id, name, sub_kind, format, sha256\n"
    "            FROM assets WHERE client_id = ?1 ORDER BY kind, sort LIMIT 300";
constexpr std::string_view kClientsHead =
    "SELECT id, name, short_name, slug, category, status, brand_color,\n"
    "                (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id)\n"
    "           FROM clients c\n"
    "          ";
const std::string kClientsSql = std::string(kClientsHead) + std::string(db::kClientOrder) + "\n          LIMIT 200";
constexpr const char* kClientCountSql = "SELECT COUNT(*) FROM clients";
constexpr const char* kAssetCountSql = "SELECT COUNT(*) FROM assets";

json::Sorted typed(std::string_view type) { return json::Sorted{{"type", type}}; }

json::Sorted text_or_null(const std::optional<std::string>& s) { return s ? json::Sorted(*s) : json::Sorted(nullptr); }

// The request's "limit" when it is an integer that a signed 64-bit number holds, else the
// default. search::run brings any such value into its own range.
int64_t search_limit(const json::Value& request) {
  const json::Value* v = json::member(request, "limit");
  if (!v || !v->is_number_integer()) return search::kDefaultLimit;
  if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return search::kDefaultLimit;
  return v->get<int64_t>();
}

Result<json::Sorted> asset_item(const db::Statement& s, const std::filesystem::path& library) {
  db::Columns col(s);
  std::string id = col.text(0);
  std::string name = col.text(1);
  std::optional<std::string> sub_kind = col.opt_text(2);
  std::string format = col.text(3);
  std::string sha = col.text(4);
  if (!col.ok()) return col.result(json::Sorted());
  std::string url = "file://" + unicode::lossy(storage::content_path(library, sha).string());
  return json::Sorted{{"file_url", url}, {"format", format}, {"id", id},
                      {"name", name},    {"sha256", sha},    {"sub_kind", text_or_null(sub_kind)}};
}

Result<json::Sorted> client_item(const db::Statement& s) {
  db::Columns col(s);
  std::string id = col.text(0);
  std::string name = col.text(1);
  std::string short_name = col.text(2);
  std::string slug = col.text(3);
  std::optional<std::string> category = col.opt_text(4);
  std::string status = col.text(5);
  std::optional<std::string> brand_color = col.opt_text(6);
  int64_t asset_count = col.int64(7);
  if (!col.ok()) return col.result(json::Sorted());
  return json::Sorted{{"asset_count", asset_count},
                      {"brand_color", text_or_null(brand_color)},
                      {"category", text_or_null(category)},
                      {"id", id},
                      {"name", name},
                      {"short_name", short_name},
                      {"slug", slug},
                      {"status", status}};
}

// The rows a list reply carries: unreadable rows are left out, and a failing step ends the
// list with what was read.
template <class Map>
json::Sorted collect(db::Statement& stmt, Map&& map) {
  json::Sorted items = json::Sorted::array();
  db::for_each_row_until_bad(stmt, db::append_to(items, std::forward<Map>(map)));
  return items;
}

// A reply put together under one hold of the lock; none when the lock is poisoned or the
// body fails.
template <class Body>
std::optional<json::Sorted> under_lock(const Handle& app, Body&& body) {
  auto reply = db::with_db(app.state, std::forward<Body>(body));
  if (!reply) return std::nullopt;
  return std::move(*reply);
}

// An origin's scheme (RFC 3986: a letter, then letters, digits, "+", "-", "."), lower-cased;
// empty when the text does not begin with one followed by ":".
std::string scheme_of(std::string_view origin) {
  size_t colon = origin.find(':');
  if (colon == 0 || colon == std::string_view::npos) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(origin[i]);
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme += static_cast<char>(std::tolower(c));
  }
  return scheme;
}

}  // namespace

std::string welcome_text() {
  return json::compact(
      json::Sorted{{"formatVersion", model::kFormatVersion}, {"sdk", model::kSdkName}, {"type", "welcome"}});
}

bool origin_allowed(std::optional<std::string_view> origin) {
  if (!origin) return true;
  const std::string scheme = scheme_of(*origin);
  if (scheme.empty()) return false;  // "null", empty, or not an origin
  return scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss";
}

std::optional<json::Sorted> search_msg(const Handle& app, const json::Value& request) {
  const json::Value* q = json::member(request, "q");
  const std::string query = q && q->is_string() ? q->get<std::string>() : std::string();
  const int64_t limit = search_limit(request);
  return under_lock(app, [&](sqlite3* conn) -> Result<json::Sorted> {
    auto hits = search::run(conn, query, limit);
    if (!hits) return fail(hits.error());
    json::Sorted list = json::Sorted::array();
    for (const auto& h : *hits) list.push_back(json::to_sorted(model::to_value(h)));
    json::Sorted reply = typed("search-result");
    reply["hits"] = std::move(list);
    return reply;
  });
}

std::optional<json::Sorted> assets_msg(const Handle& app, const json::Value& request) {
  return under_lock(app, [&](sqlite3* conn) -> Result<json::Sorted> {
    auto library = storage::ensure_library_dir(app.paths);
    if (!library) return fail(library.error());
    const json::Value* client_id = json::member(request, "clientId");
    if (!client_id || !client_id->is_string()) return fail("no clientId");
    const json::Value* kind = json::member(request, "kind");
    const bool by_kind = kind && kind->is_string();
    auto stmt = db::Statement::prepare(conn, by_kind ? kAssetsOfKindSql : kAssetsSql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, client_id->get<std::string>());
    if (by_kind) stmt->bind(2, kind->get<std::string>());
    json::Sorted reply = typed("assets");
    reply["assets"] = collect(*stmt, [&](const db::Statement& s) { return asset_item(s, *library); });
    return reply;
  });
}

std::optional<json::Sorted> clients_msg(const Handle& app) {
  return under_lock(app, [&](sqlite3* conn) -> Result<json::Sorted> {
    auto stmt = db::Statement::prepare(conn, kClientsSql);
    if (!stmt) return fail(stmt.error());
    json::Sorted reply = typed("clients");
    reply["clients"] = collect(*stmt, client_item);
    return reply;
  });
}

std::optional<json::Sorted> library_info_msg(const Handle& app) {
  // A count that cannot be had is 0.
  return under_lock(app, [&](sqlite3* conn) -> Result<json::Sorted> {
    const int64_t clients = db::first_int64(conn, kClientCountSql).value_or(0);
    const int64_t assets = db::first_int64(conn, kAssetCountSql).value_or(0);
    json::Sorted info{{"asset_count", assets},
                      {"client_count", clients},
                      {"format_version", model::kFormatVersion},
                      {"sdk", model::kSdkName}};
    return json::Sorted{{"info", std::move(info)}, {"type", "library-info"}};
  });
}

std::optional<Request> read_request(std::string_view text) {
  auto body = json::parse(text);
  if (!body || !body->is_object()) return std::nullopt;
  const json::Value* type = json::member(*body, "type");
  if (!type || !type->is_string()) return std::nullopt;
  std::string t = type->get<std::string>();
  return Request{std::move(t), std::move(*body)};
}

bool reads_library(const Request& request) {
  const std::string& t = request.type;
  return t == "search" || t == "list-assets" || t == "library-info" || t == "list-clients";
}

std::optional<std::string> reply_to(const Handle& app, const Request& request) {
  const std::string& t = request.type;
  std::optional<json::Sorted> reply;
  if (t == "ping")
    reply = typed("pong");
  else if (t == "hello")
    reply = typed("ack");
  else if (t == "search")
    reply = search_msg(app, request.body);
  else if (t == "list-assets")
    reply = assets_msg(app, request.body);
  else if (t == "library-info")
    reply = library_info_msg(app);
  else if (t == "list-clients")
    reply = clients_msg(app);
  if (!reply) return std::nullopt;
  return json::compact(*reply);
}

std::optional<std::string> handle_message(const Handle& app, std::string_view text) {
  auto request = read_request(text);
  if (!request) return std::nullopt;
  return reply_to(app, *request);
}

}  // namespace velmora::bridge
