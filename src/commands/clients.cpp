// Client commands: list, read, create, change and delete clients.
//
// Each command takes the connection lock once for all of its statements and changes at
// most one statement's worth of rows, so a failure leaves the database as it was.
// client_create tests its input before the lock and writes nothing before its insert.
// clients_list runs two statements, however many clients there are: the clients, then one
// pass over every tag.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/ulid.h"
#include "base/unicode.h"
#include "commands/common.h"
#include "commands/handlers.h"
#include "commands/text.h"
#include "db/access.h"
#include "db/client_order.h"
#include "db/rows.h"
#include "db/statement.h"
#include "model/records.h"

namespace velmora::commands {
namespace {

constexpr std::string_view kListHead =
    "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at, "
    "updated_at,\n"
    "                (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id) AS asset_count\n"
    "           FROM clients c\n"
    "          ";
const std::string kListSql = std::string(kListHead) + std::string(db::kClientOrder);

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

// Every tag in the order of the (client_id, tag) primary key: grouped by client, so that one
// pass hands each client its tags, and within a client in the order a lookup of its tags
// by client_id yields them.
constexpr const char* kAllTagsSql = "SELECT client_id, tag FROM client_tags ORDER BY client_id, tag";
constexpr const char* kInsertSql =
    "INSERT INTO clients (id, name, short_name, slug, category, brand_color) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kDeleteSql = "DELETE FROM clients WHERE id = ?1";

// The thirteen columns of the list and single-client statements; tags stay empty.
Result<model::Client> read_client(const db::Statement& s) {
  db::Columns col(s);
  model::Client c;
  c.id = col.text(0);
  c.name = col.text(1);
  c.short_name = col.text(2);
  c.slug = col.text(3);
  c.category = col.opt_text(4);
  c.status = col.text(5);
  c.brand_color = col.opt_text(6);
  c.favorite = col.int64(7) != 0;
  c.pinned = col.int64(8) != 0;
  c.notes = col.opt_text(9);
  c.created_at = col.text(10);
  c.updated_at = col.text(11);
  c.asset_count = col.int64(12);
  return col.result(std::move(c));
}

// Hands each client its tags from one pass over the tag table. Rows that are not text, or
// that name no listed client, are left out; a failing step ends the pass with what was read.
void attach_tags(db::Statement& tags, std::vector<model::Client>& clients) {
  std::unordered_map<std::string_view, model::Client*> by_id;
  by_id.reserve(clients.size());
  for (auto& c : clients) by_id.emplace(c.id, &c);
  std::optional<std::string> run_id;  // the rows come grouped by client: look each up once
  model::Client* owner = nullptr;
  db::for_each_row_until_bad(tags, [&](const db::Statement& s) -> Result<void> {
    auto id = s.text(0);
    if (!id) return fail(id.error());
    if (*id != run_id) {
      auto it = by_id.find(*id);
      owner = it == by_id.end() ? nullptr : it->second;
      run_id = std::move(*id);
    }
    if (!owner) return fail("no such client");
    auto tag = s.text(1);
    if (!tag) return fail(tag.error());
    owner->tags.push_back(std::move(*tag));
    return {};
  });
}

// Two statements under one hold, whatever the number of clients: the clients, then every
// tag. The tag statement is prepared only once a client has been read: an empty library
// runs one statement, and a tag statement that cannot be prepared fails the list only when
// there is a client to tag.
Result<std::vector<model::Client>> list_clients(sqlite3* conn) {
  auto stmt = db::Statement::prepare(conn, kListSql);
  if (!stmt) return fail(stmt.error());
  std::vector<model::Client> clients;
  std::optional<db::Statement> tags;
  auto listed = db::for_each_row_strict(*stmt, [&](const db::Statement& s) -> Result<void> {
    auto client = read_client(s);
    if (!client) return fail(client.error());
    clients.push_back(std::move(*client));
    if (tags) return {};
    auto prepared = db::Statement::prepare(conn, kAllTagsSql);
    if (!prepared) return fail(prepared.error());
    tags.emplace(std::move(*prepared));
    return {};
  });
  if (!listed) return fail(listed.error());
  if (tags) attach_tags(*tags, clients);
  return clients;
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
  auto clients = db::with_db(ctx.state, list_clients);
  if (!clients) return fail(clients.error());
  return model::to_json(*clients);
}

Result<std::string> client_get(Context& ctx, const Args& args) {
  auto id = args.get<std::string>("id");
  if (!id) return fail(id.error());
  auto client = db::with_db(ctx.state, [&](sqlite3* conn) { return get_client(conn, *id); });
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

  const std::string base_slug = slugify(name);
  auto created = db::write(
      ctx.state,
      [&](sqlite3* conn) -> Result<std::string> {
        std::string id = ulid::make();
        std::string slug = unique_slug(conn, base_slug);
        auto stmt = db::Statement::prepare(conn, kInsertSql);
        if (!stmt) return fail(stmt.error().prefixed("DB-Fehler"));
        stmt->bind(1, std::string_view(id))
            .bind(2, std::string_view(name))
            .bind(3, std::string_view(short_name))
            .bind(4, std::string_view(slug));
        stmt->bind(5, payload->category).bind(6, payload->brand_color);
        if (auto r = stmt->run(); !r) return fail(r.error().prefixed("DB-Fehler"));
        return id;
      },
      "DB-Fehler");
  if (!created) return fail(created.error());
  fmt::print(stderr, "[client_create] inserted {} · {}\n", *created, name);
  return json_string(*created);
}

Result<std::string> client_update(Context& ctx, const Args& args) {
  auto payload = args.get<UpdateClient>("payload");
  if (!payload) return fail(payload.error());
  const UpdateClient& p = *payload;
  auto done = db::write(ctx.state, [&](sqlite3* conn) -> Result<void> {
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
