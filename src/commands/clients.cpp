// Client commands: list, read, create, change and delete clients.
//
// Each command takes the connection lock once for all of its statements and changes at
// most one statement's worth of rows, so a failure leaves the database as it was.
// client_create tests its input before the lock and writes nothing before its insert.
#include <fmt/format.h>

#include "base/ulid.h"
#include "base/unicode.h"
#include "commands/db_access.h"
#include "commands/handlers.h"
#include "commands/text.h"
#include "db/statement.h"
#include "model/records.h"

namespace velmora::commands {
namespace {

constexpr const char* kListSql =
    "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at, "
    "updated_at,\n"
    "                (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id) AS asset_count\n"
    "           FROM clients c\n"
    "          ORDER BY pinned DESC, updated_at DESC";

constexpr const char* kGetSql =
    "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at, "
    "updated_at,\n"
    "                (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id)\n"
    "         FROM clients c WHERE id = ?1";

constexpr const char* kUpdateSql =
    "UPDATE clients SET\n"
    "            name        = COALESCE(?2, name),\n"
    "            category    = COALESCE(?3, category),\n"
    "            status      = COALESCE(?4, status),\n"
    "            brand_color = COALESCE(?5, brand_color),\n"
    "            notes       = COALESCE(?6, notes),\n"
    "            favorite    = COALESCE(?7, favorite),\n"
    "            pinned      = COALESCE(?8, pinned),\n"
    "            updated_at  = datetime('now')\n"
    "          WHERE id = ?1";

constexpr const char* kTagsSql = "SELECT tag FROM client_tags WHERE client_id = ?1";
constexpr const char* kInsertSql =
    "INSERT INTO clients (id, name, short_name, slug, category, brand_color) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeleteSql = "DELETE FROM clients WHERE id = ?1";

// The thirteen columns of the list and single-client statements; tags stay empty.
Result<model::Client> read_client(const db::Statement& s) {
  model::Client c;
  auto text = [&](int i, std::string& out) -> Result<void> {
    auto v = s.text(i);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  auto opt = [&](int i, std::optional<std::string>& out) -> Result<void> {
    auto v = s.opt_text(i);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  auto integer = [&](int i, int64_t& out) -> Result<void> {
    auto v = s.int64(i);
    if (!v) return fail(v.error());
    out = *v;
    return {};
  };
  int64_t favorite = 0, pinned = 0;
  for (auto r : {text(0, c.id), text(1, c.name), text(2, c.short_name), text(3, c.slug), opt(4, c.category),
                 text(5, c.status), opt(6, c.brand_color), integer(7, favorite), integer(8, pinned),
                 opt(9, c.notes), text(10, c.created_at), text(11, c.updated_at), integer(12, c.asset_count)})
    if (!r) return fail(r.error());
  c.favorite = favorite != 0;
  c.pinned = pinned != 0;
  return c;
}

// A client's tags in the order the database yields them. Rows that are not text are left
// out; a failing step ends the list with what was read.
Result<std::vector<std::string>> read_tags(sqlite3* conn, const std::string& client_id) {
  auto stmt = db::Statement::prepare(conn, kTagsSql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, std::string_view(client_id));
  std::vector<std::string> tags;
  for (;;) {
    auto row = stmt->step();
    if (!row || !*row) return tags;
    if (auto tag = stmt->text(0)) tags.push_back(std::move(*tag));
  }
}

Result<std::vector<model::Client>> list_clients(sqlite3* conn) {
  auto stmt = db::Statement::prepare(conn, kListSql);
  if (!stmt) return fail(stmt.error());
  std::vector<model::Client> clients;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return clients;
    auto client = read_client(*stmt);
    if (!client) return fail(client.error());
    auto tags = read_tags(conn, client->id);
    if (!tags) return fail(tags.error());
    client->tags = std::move(*tags);
    clients.push_back(std::move(*client));
  }
}

Result<std::optional<model::Client>> get_client(sqlite3* conn, const std::string& id) {
  auto stmt = db::Statement::prepare(conn, kGetSql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, std::string_view(id));
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<model::Client>();
  auto client = read_client(*stmt);
  if (!client) return fail(client.error());
  return std::optional<model::Client>(std::move(*client));
}


}  // namespace

Result<std::string> clients_list(Context& ctx, const Args&) {
  auto clients = with_db(ctx, list_clients);
  if (!clients) return fail(clients.error());
  return model::to_json(*clients);
}

Result<std::string> client_get(Context& ctx, const Args& args) {
  auto id = args.get<std::string>("id");
  if (!id) return fail(id.error());
  auto client = with_db(ctx, [&](sqlite3* conn) { return get_client(conn, *id); });
  if (!client) return fail(client.error());
  return model::to_json(*client);
}

Result<std::string> client_create(Context& ctx, const Args& args) {
  auto payload = args.get<CreateClient>("payload");
  if (!payload) return fail(payload.error());
  const std::string name(unicode::trim(payload->name));
  const std::string short_name(unicode::trim(payload->short_name));
  if (name.empty()) return fail("Name darf nicht leer sein");
  if (short_name.empty()) return fail("Kürzel darf nicht leer sein");

  auto created = with_db(ctx, [&](sqlite3* conn) -> Result<std::string> {
    std::string id = ulid::make();
    std::string slug = unique_slug(conn, slugify(name));
    auto stmt = db::Statement::prepare(conn, kInsertSql);
    if (!stmt) return fail(fmt::format("DB-Fehler: {}", stmt.error().text()));
    stmt->bind(1, std::string_view(id)).bind(2, std::string_view(name)).bind(3, std::string_view(short_name)).bind(4, std::string_view(slug));
    stmt->bind(5, payload->category).bind(6, payload->brand_color);
    if (auto r = stmt->run(); !r) return fail(fmt::format("DB-Fehler: {}", r.error().text()));
    fmt::print(stderr, "[client_create] inserted {} · {}\n", id, name);
    return id;
  });
  if (!created) return fail(created.error());
  return json_string(*created);
}

Result<std::string> client_update(Context& ctx, const Args& args) {
  auto payload = args.get<UpdateClient>("payload");
  if (!payload) return fail(payload.error());
  const UpdateClient& p = *payload;
  auto done = with_db(ctx, [&](sqlite3* conn) -> Result<void> {
    auto stmt = db::Statement::prepare(conn, kUpdateSql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, std::string_view(p.id)).bind(2, p.name).bind(3, p.category).bind(4, p.status).bind(5, p.brand_color);
    stmt->bind(6, p.notes);
    p.favorite ? stmt->bind(7, *p.favorite) : stmt->bind_null(7);
    p.pinned ? stmt->bind(8, *p.pinned) : stmt->bind_null(8);
    return stmt->run();
  });
  if (!done) return fail(done.error());
  return std::string("null");
}

Result<std::string> client_delete(Context& ctx, const Args& args) { return run_with_id_arg(ctx, args, kDeleteSql); }

}  // namespace velmora::commands
