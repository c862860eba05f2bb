// package_import and package_export.
//
// Import replaces one client by the client a package file describes. The package is opened
// and validated, and its five documents are read, before the database lock is taken. Under
// the lock the old client is deleted and the new rows are inserted inside one transaction:
// a failure at any point rolls it back, so the library holds either the whole new client or
// exactly what it held before. Content-store files written before a failure stay; each is a
// whole file under its digest (written through a temporary file) and nothing refers to it.
//
// Package member names are only ever looked up in the archive; the only files written are
// content-store files named by the digest of their bytes.
#include "commands/packages.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdio>

#include "commands/handlers.h"
#include "db/statement.h"
#include "package/documents.h"
#include "package/reader.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

namespace fs = std::filesystem;
using db::Statement;
using package::zip::Archive;

constexpr const char* kDeleteClientSql = "DELETE FROM clients WHERE id = ?1";
constexpr const char* kInsertClientSql =
    "INSERT INTO clients (id, name, short_name, slug, category, status, brand_color, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kInsertGroupSql =
    "INSERT INTO color_groups (id, client_id, name, kind, sort) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertColorSql =
    "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kInsertAssetSql =
    "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, metadata_json, sort)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Runs a prepared insert; on failure the database's message behind `prefix`.
Result<void> run(Statement& st, std::string_view prefix) {
  if (auto r = st.run(); !r) return fail(fmt::format("{}{}", prefix, r.error().text()));
  return {};
}

// A write transaction that is rolled back unless committed, on every path out, unwinding
// included.
class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* conn) {
    if (auto r = db::exec(conn, "BEGIN IMMEDIATE"); !r) return fail(r.error());
    return Transaction(conn);
  }
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (conn_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Result<void> commit() {
    if (auto r = db::exec(conn_, "COMMIT"); !r) return r;  // still open: the destructor rolls back
    conn_ = nullptr;
    return {};
  }

 private:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}
  sqlite3* conn_;
};

struct Counts {
  int64_t color_groups = 0, colors = 0, logos = 0, fonts = 0, icons = 0;
};

Result<void> insert_client(sqlite3* conn, const package::ClientValues& c) {
  auto st = Statement::prepare(conn, kInsertClientSql);
  if (!st) return fail(fmt::format("client insert failed: {}", st.error().text()));
  st->bind(1, std::string_view(c.id))
      .bind(2, std::string_view(c.name))
      .bind(3, std::string_view(c.short_name))
      .bind(4, std::string_view(c.slug))
      .bind(5, c.category)
      .bind(6, std::string_view(c.status));
  st->bind(7, c.brand_color).bind(8, c.notes);
  return run(*st, "client insert failed: ");
}

Result<void> import_groups(sqlite3* conn, const std::string& client_id, const json::Value& doc, Counts& counts) {
  for (const auto& g : package::read_groups(doc)) {
    auto st = Statement::prepare(conn, kInsertGroupSql);
    if (!st) return fail(fmt::format("color_group failed: {}", st.error().text()));
    st->bind(1, std::string_view(g.id))
        .bind(2, std::string_view(client_id))
        .bind(3, std::string_view(g.name))
        .bind(4, std::string_view(g.kind))
        .bind(5, g.sort);
    if (auto r = run(*st, "color_group failed: "); !r) return r;
    ++counts.color_groups;
    for (const auto& c : g.colors) {
      auto cs = Statement::prepare(conn, kInsertColorSql);
      if (!cs) return fail(fmt::format("color failed: {}", cs.error().text()));
      cs->bind(1, std::string_view(c.id))
          .bind(2, std::string_view(g.id))
          .bind(3, std::string_view(c.name))
          .bind(4, std::string_view(c.hex));
      for (int i = 0; i < 3; ++i) cs->bind(5 + i, c.rgb[i]).bind(8 + i, c.hsl[i]);
      cs->bind(11, c.sort);
      if (auto r = run(*cs, "color failed: "); !r) return r;
      ++counts.colors;
    }
  }
  return {};
}

std::string result_json(const package::ClientValues& c, const Counts& n) {
  json::Value out = json::Value::object();
  out["client_id"] = c.id;
  out["name"] = c.name;
  out["counts"] = json::Value{{"color_groups", n.color_groups},
                              {"colors", n.colors},
                              {"fonts", n.fonts},
                              {"icons", n.icons},
                              {"logos", n.logos}};
  return json::compact(out);
}

json::Value document_or_empty(const Archive& archive, std::string_view name, std::string_view key) {
  if (auto doc = read_zip_json(archive, name)) return std::move(*doc);
  json::Value empty = json::Value::object();
  empty[std::string(key)] = json::Value::array();
  return empty;
}

}  // namespace

std::optional<json::Value> read_zip_json(const Archive& archive, std::string_view name) {
  const package::zip::Entry* e = archive.find(name);
  if (!e) return std::nullopt;
  auto member = archive.open_member(*e);
  if (!member) return std::nullopt;
  auto bytes = archive.read(*member);
  if (!bytes) return std::nullopt;
  // The parser refuses ill-formed UTF-8, so "not UTF-8" and "not JSON" are one check.
  auto value = json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!value) return std::nullopt;
  return std::move(*value);
}

Result<int64_t> import_assets(sqlite3* conn, const Archive& archive, const fs::path& lib, std::string_view client_id,
                              std::string_view kind, const json::Value& doc, std::string_view list_key) {
  int64_t inserted = 0;
  for (const auto& a : package::read_asset_items(doc, list_key)) {
    const package::zip::Entry* e = archive.find(a.file);
    if (!e) return fail(fmt::format("asset missing: {}", a.file));
    auto member = archive.open_member(*e);
    if (!member) return fail(fmt::format("asset missing: {}", a.file));
    auto bytes = archive.read(*member);
    if (!bytes) return fail(bytes.error());
    std::string address = storage::sha256_hex(bytes->data(), bytes->size());
    if (auto r = storage::store_bytes(lib, address, bytes->data(), bytes->size()); !r) return fail(r.error());
    int64_t size = static_cast<int64_t>(bytes->size());
    bytes->clear();
    bytes->shrink_to_fit();

    std::string prefix = fmt::format("{} insert failed: ", kind);
    auto st = Statement::prepare(conn, kInsertAssetSql);
    if (!st) return fail(prefix + st.error().text());
    st->bind(1, std::string_view(a.id)).bind(2, client_id).bind(3, kind).bind(4, a.sub_kind);
    st->bind(5, std::string_view(a.name)).bind(6, std::string_view(a.format)).bind(7, std::string_view(address));
    st->bind(8, size).bind(9, std::string_view(a.metadata_json)).bind(10, a.sort);
    if (auto r = run(*st, prefix); !r) return fail(r.error());
    ++inserted;
  }
  return inserted;
}

Result<std::string> package_import(Context& ctx, const Args& args) {
  auto path = args.get<std::string>("path");
  if (!path) return fail(path.error());

  auto lib = storage::ensure_library_dir(ctx.paths);
  if (!lib) return fail(lib.error());
  auto archive = package::read_and_validate(*path);
  if (!archive) return fail(archive.error());

  auto client_doc = read_zip_json(*archive, "client.json");
  if (!client_doc) return fail("client.json missing");
  json::Value colors = document_or_empty(*archive, "colors.json", "groups");
  json::Value lists[3];
  for (size_t i = 0; i < 3; ++i)
    lists[i] = document_or_empty(*archive, package::kAssetKinds[i].document, package::kAssetKinds[i].plural);
  auto client = package::read_client_values(*client_doc);
  if (!client) return fail(client.error());

  Counts counts;
  {
    auto guard = ctx.state.db.lock();
    if (!guard) return fail(guard.error());
    sqlite3* conn = **guard;

    auto tx = Transaction::begin(conn);
    if (!tx) return fail(tx.error());
    auto del = Statement::prepare(conn, kDeleteClientSql);
    if (!del) return fail(del.error());
    del->bind(1, std::string_view(client->id));
    if (auto r = del->run(); !r) return fail(r.error());
    if (auto r = insert_client(conn, *client); !r) return fail(r.error());
    if (auto r = import_groups(conn, client->id, colors, counts); !r) return fail(r.error());
    int64_t* per_kind[3] = {&counts.logos, &counts.fonts, &counts.icons};
    for (size_t i = 0; i < 3; ++i) {
      const auto& k = package::kAssetKinds[i];
      auto n = import_assets(conn, *archive, *lib, client->id, k.kind, lists[i], k.plural);
      if (!n) return fail(n.error());
      *per_kind[i] = *n;
    }
    if (auto r = tx->commit(); !r) return fail(r.error());

    std::string line = fmt::format("[package_import] {} · {} colors · {} logos · {} fonts · {} icons\n", client->name,
                                   counts.colors, counts.logos, counts.fonts, counts.icons);
    std::fputs(line.c_str(), stderr);
  }
  return result_json(*client, counts);
}

Result<std::string> package_export(Context&, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto dest = args.get<std::string>("dest");
  if (!dest) return fail(dest.error());
  return std::string("\"scaffold\"");
}

}  // namespace velmora::commands
