// Asset commands and the library information.
//
// asset_create_from_file interns the source file into the content store before it takes
// the lock, then holds the lock only for the sort query and the insert. A file already
// stored is only read; a new one is copied, and the row records the digest and the length
// of the bytes actually stored, and the stored file is on disk before the row commits. A
// failed insert leaves the stored file, which is harmless since the store is
// content-addressed. asset_reveal accepts only a content address, so its argument cannot
// name a path outside the store, and never touches the database. library_info holds the
// lock for its two counts only; the walk of the library folder runs after.
#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/ulid.h"
#include "base/unicode.h"
#include "commands/common.h"
#include "commands/handlers.h"
#include "commands/text.h"
#include "db/access.h"
#include "db/rows.h"
#include "db/statement.h"
#include "model/identity.h"
#include "model/records.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

constexpr const char* kAllKindsSql =
    "SELECT id, client_id, kind, sub_kind, name, format, sha256, bytes, thumb_path, preview_path, favorite\n"
    "            FROM assets WHERE client_id = ?1 ORDER BY kind, sort";
constexpr const char* kOneKindSql =
    "SELECT id, client_id, kind, sub_kind, name, format, sha256, bytes, thumb_path, preview_path, favorite\n"
    "            FROM assets WHERE client_id = ?1 AND kind = ?2 ORDER BY sort";
constexpr const char* kNextSortSql =
    "SELECT COALESCE(MAX(sort), -1) + 1 FROM assets WHERE client_id = ?1 AND kind = ?2";
constexpr const char* kInsertSql =
    "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, sort)\n"
    "                      VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* kDeleteSql = "DELETE FROM assets WHERE id = ?1";

constexpr const char* kAssetUrlPrefix = "asset://localhost/";

// 64 lower-case hexadecimal digits: the only form a content address takes.
bool is_content_address(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> asset_url(std::optional<std::string> stored) {
  if (!stored) return std::nullopt;
  return kAssetUrlPrefix + *stored;
}

Result<model::Asset> read_asset(const db::Statement& s) {
  db::Columns col(s);
  model::Asset a{col.text(0),
                 col.text(1),
                 col.text(2),
                 col.opt_text(3),
                 col.text(4),
                 col.text(5),
                 col.text(6),
                 col.int64(7),
                 asset_url(col.opt_text(8)),
                 asset_url(col.opt_text(9)),
                 col.int64(10) != 0};
  return col.result(std::move(a));
}

// Rows that cannot be read are left out, and a failing step ends the list without an error.
Result<std::vector<model::Asset>> list_assets(sqlite3* conn, const std::string& client_id,
                                              const std::optional<std::string>& kind) {
  auto stmt = db::Statement::prepare(conn, kind ? kOneKindSql : kAllKindsSql);
  if (!stmt) return fail(stmt.error());
  stmt->bind(1, std::string_view(client_id));
  if (kind) stmt->bind(2, std::string_view(*kind));
  std::vector<model::Asset> assets;
  db::for_each_row_until_bad(*stmt, db::append_to(assets, read_asset));
  return assets;
}

}  // namespace

Result<std::string> assets_for_client(Context& ctx, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto kind = args.get_opt<std::string>("kind");
  if (!kind) return fail(kind.error());
  auto assets = db::with_db(ctx.state, [&](sqlite3* conn) { return list_assets(conn, *client_id, *kind); });
  if (!assets) return fail(assets.error());
  return model::to_json(*assets);
}

Result<std::string> asset_create_from_file(Context& ctx, const Args& args) {
  auto payload = args.get<AddAssetFile>("payload");
  if (!payload) return fail(payload.error());
  const AddAssetFile& p = *payload;

  auto library = storage::ensure_library_dir(ctx.paths);
  if (!library) return fail(library.error());
  if (!platform::reachable(p.source_path)) return fail(fmt::format("Datei nicht gefunden: {}", p.source_path));
  const std::string format = asset_format(p.source_path);
  const std::string name = asset_name(p.name, p.source_path);

  // The row commits only while its content file is there, as asked inside the insert's
  // transaction: a failed import takes back the files it added in a write transaction of
  // its own, so one found here stays until the row has committed, and one taken back
  // between interning and the insert is interned again.
  for (int attempt = 1;; ++attempt) {
    auto stored = storage::intern_file(*library, p.source_path);
    if (!stored) return fail(stored.error());
    const std::string& digest = stored->address;
    const int64_t size = static_cast<int64_t>(stored->size);
    auto created = db::write(
        ctx.state,
        [&](sqlite3* conn) -> Result<std::optional<std::string>> {
          if (!storage::holds(*library, *stored)) return std::optional<std::string>();
          std::string id = ulid::make();
          // 0 when the query cannot run: the insert that follows decides whether the command succeeds.
          const int64_t sort = db::first_int64(conn, kNextSortSql, {p.client_id, p.kind}).value_or(0);
          auto stmt = db::Statement::prepare(conn, kInsertSql);
          if (!stmt) return fail(stmt.error().prefixed("asset insert"));
          stmt->bind(1, std::string_view(id))
              .bind(2, std::string_view(p.client_id))
              .bind(3, std::string_view(p.kind))
              .bind(4, p.sub_kind)
              .bind(5, std::string_view(name))
              .bind(6, std::string_view(format));
          stmt->bind(7, std::string_view(digest)).bind(8, size).bind(9, sort);
          if (auto r = stmt->run(); !r) return fail(r.error().prefixed("asset insert"));
          return std::optional(std::move(id));
        },
        "asset insert");
    if (!created) return fail(created.error());
    if (*created) return json_string(**created);
    if (attempt == 3) return fail(fmt::format("copying to {}", storage::content_path(*library, digest).string()));
  }
}

Result<std::string> asset_reveal(Context& ctx, const Args& args) {
  auto sha256 = args.get<std::string>("sha256");
  if (!sha256) return fail(sha256.error());
  // Anything but a content address could join into a path outside the store ("../..", an
  // absolute path); it cannot name a stored file, so it is answered as a missing one.
  if (!is_content_address(*sha256)) return fail("Asset file missing");
  auto library = storage::ensure_library_dir(ctx.paths);
  if (!library) return fail(library.error());
  const auto path = storage::content_path(*library, *sha256);
  if (!platform::reachable(path)) return fail("Asset file missing");
  if (auto r = ctx.tools.reveal(path); !r) return fail(r.error());
  return std::string("null");
}

Result<std::string> asset_delete(Context& ctx, const Args& args) { return run_with_id_arg(ctx, args, kDeleteSql); }

Result<std::string> library_info(Context& ctx, const Args&) {
  auto library = storage::ensure_library_dir(ctx.paths);
  if (!library) return fail(library.error());
  auto counts = db::with_db(ctx.state, [&](sqlite3* conn) -> Result<std::pair<int64_t, int64_t>> {
    auto clients = db::first_int64(conn, "SELECT COUNT(*) FROM clients");
    if (!clients) return fail(clients.error());
    auto assets = db::first_int64(conn, "SELECT COUNT(*) FROM assets");
    if (!assets) return fail(assets.error());
    return std::pair{*clients, *assets};
  });
  if (!counts) return fail(counts.error());
  // The walk runs after the lock is released: on a large library it takes as long as a
  // walk of the disk, and nothing else may wait for that. The size may so describe a
  // moment a little after the counts.
  auto bytes = storage::library_bytes(*library);
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  const uint64_t used = bytes ? std::min(*bytes, kMax) : 0;
  return model::to_json(model::LibraryInfo{unicode::lossy(library->string()), counts->first, counts->second,
                                           static_cast<int64_t>(used), model::kSdkName, model::kFormatVersion,
                                           model::kAppVersion});
}

}  // namespace velmora::commands
