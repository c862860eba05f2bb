// One client's brand package, built in memory: its rows read under the lock, then its
// files read and the archive written without it.
//
// Members go in in package order (client.json, colors.json, each kind's files followed by
// its list, manifest.json last), all with the modification time read when the build
// starts. Group, colour and asset rows whose columns do not have the expected types are
// skipped; the client row must map or the build fails.
#include "package/build.h"

#include <fmt/format.h>

#include "db/rows.h"
#include "db/statement.h"
#include "package/format.h"
#include "package/zip/writer.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::package {
namespace {

using db::Statement;

constexpr const char* kClientSql =
    "SELECT id, name, short_name, slug, category, status, brand_color, notes\n"
    "               FROM clients WHERE id = ?1";
constexpr const char* kGroupsSql = "SELECT id, name, kind FROM color_groups WHERE client_id = ?1 ORDER BY sort";
constexpr const char* kColorsSql =
    "SELECT id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l\n"
    "                   FROM colors WHERE group_id = ?1 ORDER BY sort";
constexpr const char* kAssetsSql =
    "SELECT id, sub_kind, name, format, sha256, bytes FROM assets\n"
    "                  WHERE client_id = ?1 AND kind = ?2 ORDER BY sort";

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// The client row must be there and map: its absence or a column of another type fails the
// build with the database layer's text.
Result<ClientDoc> load_client(sqlite3* conn, std::string_view id) {
  auto st = Statement::prepare(conn, kClientSql);
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  db::Columns col(*st);
  ClientDoc c{col.text(0),     col.text(1), col.text(2),     col.text(3),
              col.opt_text(4), col.text(5), col.opt_text(6), col.opt_text(7)};
  return col.result(std::move(c));
}

Result<ColorDoc> read_color(const Statement& s) {
  db::Columns col(s);
  ColorDoc c{col.text(0), col.text(1), col.text(2), {}, {}};
  for (int i = 0; i < 3; ++i) c.rgb[i] = col.int64(3 + i);
  for (int i = 0; i < 3; ++i) c.hsl[i] = col.int64(6 + i);
  return col.result(std::move(c));
}

Result<GroupDoc> read_group(const Statement& s) {
  db::Columns col(s);
  GroupDoc g{col.text(0), col.text(1), col.text(2), {}};
  return col.result(std::move(g));
}

// Group and colour rows that do not map are skipped; a failing step fails the build.
Result<std::vector<GroupDoc>> load_groups(sqlite3* conn, std::string_view client_id) {
  auto st = Statement::prepare(conn, kGroupsSql);
  if (!st) return fail(st.error());
  st->bind(1, client_id);
  std::vector<GroupDoc> out;
  if (auto r = db::for_each_row_skipping(*st, db::append_to(out, read_group)); !r) return fail(r.error());
  for (auto& g : out) {
    auto colors = Statement::prepare(conn, kColorsSql);
    if (!colors) return fail(colors.error());
    colors->bind(1, std::string_view(g.id));
    if (auto r = db::for_each_row_skipping(*colors, db::append_to(g.colors, read_color)); !r) return fail(r.error());
  }
  return out;
}

// Asset rows that do not map are skipped; a failing step fails the build.
Result<std::vector<AssetRow>> load_assets(sqlite3* conn, std::string_view client_id, const AssetKind& k) {
  auto st = Statement::prepare(conn, kAssetsSql);
  if (!st) return fail(st.error());
  st->bind(1, client_id).bind(2, k.kind);
  std::vector<AssetRow> out;
  auto read_row = [&](const Statement& s) -> Result<AssetRow> {
    db::Columns col(s);
    AssetItem item{col.text(0), col.opt_text(1), col.text(2), col.text(3), 0, {}};
    std::string sha = col.text(4);
    item.bytes = col.int64(5);
    if (!col.ok()) return col.result(AssetRow{});
    item.file = asset_member_name(k.plural, item.id, item.format);
    return AssetRow{std::move(item), std::move(sha)};
  };
  if (auto r = db::for_each_row_skipping(*st, db::append_to(out, read_row)); !r) return fail(r.error());
  return out;
}

}  // namespace

Result<PackageRows> read_package_rows(sqlite3* conn, std::string_view client_id) {
  auto client = load_client(conn, client_id);
  if (!client) return fail(client.error());
  auto groups = load_groups(conn, client_id);
  if (!groups) return fail(groups.error());
  PackageRows rows{std::move(*client), std::move(*groups), {}};
  for (size_t k = 0; k < kAssetKinds.size(); ++k) {
    auto assets = load_assets(conn, client_id, kAssetKinds[k]);
    if (!assets) return fail(assets.error());
    rows.assets[k] = std::move(*assets);
  }
  return rows;
}

Result<std::vector<uint8_t>> build_package(const PackageRows& rows, const std::filesystem::path& lib,
                                           const Clock& clock) {
  zip::Writer zip(clock());
  std::string created_at = rfc3339(clock());
  std::string updated_at = rfc3339(clock());
  if (auto r = zip.add("client.json", bytes_of(client_document(rows.client, created_at, updated_at))); !r)
    return fail(r.error());
  if (auto r = zip.add("colors.json", bytes_of(colors_document(rows.groups))); !r) return fail(r.error());

  for (size_t k = 0; k < kAssetKinds.size(); ++k) {
    const AssetKind& kind = kAssetKinds[k];
    std::vector<AssetItem> items;
    items.reserve(rows.assets[k].size());
    for (const auto& row : rows.assets[k]) {
      // Checked also when the member is left out: the list names it all the same.
      if (!zip::is_safe_member_name(row.item.file))
        return fail(fmt::format("zip: unsafe member name {}", row.item.file));
      // An unreadable content file leaves its member out; the item is listed regardless.
      if (auto data = platform::read_file(storage::content_path(lib, row.sha256)))
        if (auto r = zip.add(row.item.file, bytes_of(*data)); !r) return fail(r.error());
      items.push_back(row.item);
    }
    if (auto r = zip.add(kind.document, bytes_of(asset_list_document(kind.plural, items))); !r) return fail(r.error());
  }

  if (auto r = zip.add("manifest.json", bytes_of(manifest_document(rows.client, rfc3339(clock())))); !r)
    return fail(r.error());
  return zip.finish();
}

Result<std::vector<uint8_t>> build_velmora_in_memory(sqlite3* conn, const std::filesystem::path& lib,
                                                     std::string_view client_id, const Clock& clock) {
  auto rows = read_package_rows(conn, client_id);
  if (!rows) return fail(rows.error());
  return build_package(*rows, lib, clock);
}

}  // namespace velmora::package
