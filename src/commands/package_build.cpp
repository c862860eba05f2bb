// commands::build_velmora_in_memory: one client's brand package, built in memory.
//
// Members go in in package order (client.json, colors.json, each kind's files followed by
// its list, manifest.json last), all with the modification time read when the build
// starts. Group, colour and asset rows whose columns do not have the expected types are
// skipped; the client row must map or the build fails.
#include <fmt/format.h>

#include "commands/packages.h"
#include "db/statement.h"
#include "package/format.h"
#include "package/zip/writer.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

using db::Statement;
using package::AssetItem;
using package::ClientDoc;
using package::ColorDoc;
using package::GroupDoc;

// The eight fields a package carries for a client; category, brand_color and notes may be NULL,
// every other column must be text.
constexpr const char* kClientSql =
    "SELECT id, name, short_name, slug, category, status, brand_color, notes\n"
    "               FROM clients WHERE id = ?1";
constexpr const char* kGroupsSql = "SELECT id, name, kind FROM color_groups WHERE client_id = ?1 ORDER BY sort";
// No notes column here: a packaged colour holds its id, name, hex and the two triples.
constexpr const char* kColorsSql =
    "SELECT id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l\n"
    "                   FROM colors WHERE group_id = ?1 ORDER BY sort";
// sub_kind may be NULL; sha256 is the content address the member's bytes are read from.
constexpr const char* kAssetsSql =
    "SELECT id, sub_kind, name, format, sha256, bytes FROM assets\n"
    "                  WHERE client_id = ?1 AND kind = ?2 ORDER BY sort";

// A view over the text's own bytes, no copy: it is valid only while s lives.
std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

Result<ClientDoc> load_client(sqlite3* conn, std::string_view id) {
  auto st = Statement::prepare(conn, kClientSql);
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return fail(row.error());
  // An id that matches no client fails the build before any member is added.
  if (!*row) return fail("Query returned no rows");
  ClientDoc c;
  auto take = [&](int i, std::string& out) -> Result<void> {
    auto v = st->text(i);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  auto take_opt = [&](int i, std::optional<std::string>& out) -> Result<void> {
    auto v = st->opt_text(i);
    if (!v) return fail(v.error());
    out = std::move(*v);
    return {};
  };
  // The braced list evaluates all eight takes left to right before any is checked, so the first
  // failure in column order is the one reported.
  for (auto r : {take(0, c.id), take(1, c.name), take(2, c.short_name), take(3, c.slug), take_opt(4, c.category),
                 take(5, c.status), take_opt(6, c.brand_color), take_opt(7, c.notes)})
    if (!r) return fail(r.error());
  return c;
}

Result<std::vector<ColorDoc>> load_colors(sqlite3* conn, const std::string& group_id) {
  auto st = Statement::prepare(conn, kColorsSql);
  if (!st) return fail(st.error());
  st->bind(1, std::string_view(group_id));
  std::vector<ColorDoc> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto id = st->text(0), name = st->text(1), hex = st->text(2);
    // A row whose id, name or hex is not text is skipped; only a failing step fails the build.
    if (!id || !name || !hex) continue;
    ColorDoc c{std::move(*id), std::move(*name), std::move(*hex), {}, {}};
    bool ok = true;
    // Columns 3 to 5 fill rgb and 6 to 8 fill hsl: for i = 4 column 7 goes to hsl[1]; one
    // non-integer column drops the whole colour.
    for (int i = 0; i < 6 && ok; ++i) {
      auto n = st->int64(3 + i);
      if (!n)
        ok = false;
      else
        (i < 3 ? c.rgb[i] : c.hsl[i - 3]) = *n;
    }
    if (ok) out.push_back(std::move(c));
  }
}

// All group rows are read first, then one colour query per group; a failing step in either fails
// the build.
Result<std::vector<GroupDoc>> load_groups(sqlite3* conn, std::string_view client_id) {
  auto st = Statement::prepare(conn, kGroupsSql);
  if (!st) return fail(st.error());
  st->bind(1, std::string_view(client_id));
  std::vector<GroupDoc> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = st->text(0), name = st->text(1), kind = st->text(2);
    if (id && name && kind) out.push_back({std::move(*id), std::move(*name), std::move(*kind), {}});
  }
  for (auto& g : out) {
    auto colors = load_colors(conn, g.id);
    if (!colors) return fail(colors.error());
    g.colors = std::move(*colors);
  }
  return out;
}

// The digest stays beside the item rather than in it, used only to find the content file.
struct AssetRow {
  AssetItem item;
  std::string sha256;
};

Result<std::vector<AssetRow>> load_assets(sqlite3* conn, std::string_view client_id, const package::AssetKind& k) {
  auto st = Statement::prepare(conn, kAssetsSql);
  if (!st) return fail(st.error());
  st->bind(1, std::string_view(client_id)).bind(2, k.kind);
  std::vector<AssetRow> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(row.error());
    if (!*row) return out;
    auto id = st->text(0);
    auto sub_kind = st->opt_text(1);
    auto name = st->text(2), format = st->text(3), sha = st->text(4);
    auto bytes = st->int64(5);
    if (!id || !sub_kind || !name || !format || !sha || !bytes) continue;
    // The member name comes from the kind's plural, the id and the format, and the same name is
    // written into the list item.
    std::string file = package::asset_member_name(k.plural, *id, *format);
    out.push_back(
        {AssetItem{std::move(*id), std::move(*sub_kind), std::move(*name), std::move(*format), *bytes, std::move(file)},
         std::move(*sha)});
  }
}

}  // namespace

Result<std::vector<uint8_t>> build_velmora_in_memory(sqlite3* conn, const std::filesystem::path& lib,
                                                     std::string_view client_id, const package::Clock& clock) {
  package::zip::Writer zip(clock());

  auto client = load_client(conn, client_id);
  if (!client) return fail(client.error());
  // Both timestamps are the export's own clock readings, not the row's; each call reads the clock
  // anew.
  std::string created_at = package::rfc3339(clock());
  std::string updated_at = package::rfc3339(clock());
  if (auto r = zip.add("client.json", bytes_of(package::client_document(*client, created_at, updated_at))); !r)
    return fail(r.error());

  auto groups = load_groups(conn, client_id);
  if (!groups) return fail(groups.error());
  if (auto r = zip.add("colors.json", bytes_of(package::colors_document(*groups))); !r) return fail(r.error());

  // Each kind adds its content files first, then its list document.
  for (const auto& kind : package::kAssetKinds) {
    auto rows = load_assets(conn, client_id, kind);
    if (!rows) return fail(rows.error());
    std::vector<AssetItem> items;
    items.reserve(rows->size());
    for (auto& row : *rows) {
      // An unreadable content file leaves its member out; the item is listed regardless.
      if (auto data = platform::read_file(storage::content_path(lib, row.sha256)))
        if (auto r = zip.add(row.item.file, bytes_of(*data)); !r) return fail(r.error());
      items.push_back(std::move(row.item));
    }
    // The list holds every readable row, including items whose file was left out above.
    if (auto r = zip.add(kind.document, bytes_of(package::asset_list_document(kind.plural, items))); !r)
      return fail(r.error());
  }

  // The manifest is added last, after every other member, with a fresh clock reading.
  if (auto r = zip.add("manifest.json", bytes_of(package::manifest_document(*client, package::rfc3339(clock())))); !r)
    return fail(r.error());
  // Any member that failed returned before this point, so the archive is finished only when every
  // add succeeded.
  return zip.finish();
}

}  // namespace velmora::commands
