// Colour commands: a client's palette groups with their colours, adding and deleting colours.
//
// color_create keeps one group per client and kind, made with its fixed name when the first
// colour of the kind arrives; the lookup, the group insert, the sort query and the colour
// insert run under one hold of the lock, so concurrent additions get one group and distinct
// positions. Input is checked and the colour arithmetic done before the lock.
#include <string_view>

#include <fmt/format.h>

#include "base/ulid.h"
#include "base/unicode.h"
#include "commands/common.h"
#include "commands/handlers.h"
#include "db/access.h"
#include "db/color_rows.h"
#include "db/rows.h"
#include "db/statement.h"
#include "model/color_values.h"
#include "model/records.h"

namespace velmora::commands {
namespace {

constexpr const char* kGroupsSql = "SELECT id, name, kind FROM color_groups WHERE client_id = ?1 ORDER BY sort";
constexpr const char* kColorsSql =
    "SELECT id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, notes\n"
    "               FROM colors WHERE group_id = ?1 ORDER BY sort";
constexpr const char* kFindGroupSql = "SELECT id FROM color_groups WHERE client_id = ?1 AND kind = ?2 LIMIT 1";
constexpr const char* kInsertGroupSql = "INSERT INTO color_groups (id, client_id, name, kind) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kNextSortSql = "SELECT COALESCE(MAX(sort), -1) + 1 FROM colors WHERE group_id = ?1";
constexpr const char* kDeleteSql = "DELETE FROM colors WHERE id = ?1";

struct Kind {
  std::string_view kind, group_name;
};
constexpr Kind kKinds[] = {
    {"primary", "Primary"}, {"secondary", "Secondary"}, {"accent", "Accent"},
    {"neutral", "Neutral"}, {"custom", "Custom"},
};

// The requested kind when it is one of the five byte for byte, else "custom".
const Kind& resolve_kind(const std::optional<std::string>& requested) {
  for (const Kind& k : kKinds)
    if (requested && *requested == k.kind) return k;
  return kKinds[4];
}

// A colour row; refused when a column holds another storage type. The integer columns are
// narrowed by keeping their low bits, as an imported package may leave values out of range.
Result<model::Color> read_color(const db::Statement& s) {
  db::Columns col(s);
  model::Color c{col.text(0), col.text(1), col.text(2), {}, {}, std::nullopt};
  for (int k = 0; k < 3; ++k) {
    c.rgb[k] = static_cast<uint8_t>(col.int64(3 + k));
    c.hsl[k] = static_cast<uint16_t>(col.int64(6 + k));
  }
  c.notes = col.opt_text(9);
  return col.result(std::move(c));
}

Result<model::ColorGroup> read_group(const db::Statement& s) {
  db::Columns col(s);
  model::ColorGroup g{col.text(0), col.text(1), col.text(2), {}};
  return col.result(std::move(g));
}

// The groups and the colours of each: rows that cannot be read are left out (a group with
// its colours), and a failing step ends a list without an error.
Result<std::vector<model::ColorGroup>> palette(sqlite3* conn, const std::string& client_id) {
  std::vector<model::ColorGroup> groups;
  {
    auto stmt = db::Statement::prepare(conn, kGroupsSql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, std::string_view(client_id));
    db::for_each_row_until_bad(*stmt, db::append_to(groups, read_group));
  }
  for (auto& g : groups) {
    auto stmt = db::Statement::prepare(conn, kColorsSql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, std::string_view(g.id));
    db::for_each_row_until_bad(*stmt, db::append_to(g.colors, read_color));
  }
  return groups;
}

// The client's group of the kind: found, or made with the kind's fixed name.
Result<std::string> group_for(sqlite3* conn, const std::string& client_id, const Kind& kind) {
  auto find = db::Statement::prepare(conn, kFindGroupSql);
  if (!find) return fail(find.error());
  find->bind(1, std::string_view(client_id)).bind(2, kind.kind);
  auto row = find->step();
  if (!row) return fail(row.error());
  if (*row) return find->text(0);

  std::string id = ulid::make();
  auto insert = db::Statement::prepare(conn, kInsertGroupSql);
  if (!insert) return fail(insert.error().prefixed("group insert"));
  insert->bind(1, std::string_view(id))
      .bind(2, std::string_view(client_id))
      .bind(3, kind.group_name)
      .bind(4, kind.kind);
  if (auto r = insert->run(); !r) return fail(r.error().prefixed("group insert"));
  return id;
}

}  // namespace

Result<std::string> colors_for_client(Context& ctx, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto groups = db::with_db(ctx.state, [&](sqlite3* conn) { return palette(conn, *client_id); });
  if (!groups) return fail(groups.error());
  return model::to_json(*groups);
}

Result<std::string> color_create(Context& ctx, const Args& args) {
  auto payload = args.get<CreateColor>("payload");
  if (!payload) return fail(payload.error());
  const Kind& kind = resolve_kind(payload->kind);
  auto hex = model::normalize_hex(payload->hex);
  if (!hex) return fail("Hex-Wert ungültig");
  const auto rgb = model::hex_to_rgb(*hex);
  const auto hsl = model::rgb_to_hsl(rgb[0], rgb[1], rgb[2]);
  const std::string name(unicode::trim(payload->name));

  auto created = db::write(
      ctx.state,
      [&](sqlite3* conn) -> Result<std::string> {
        auto group = group_for(conn, payload->client_id, kind);
        if (!group) return fail(group.error());
        // 0 when the query cannot run: the insert that follows decides whether the command succeeds.
        const int64_t sort = db::first_int64(conn, kNextSortSql, {*group}).value_or(0);
        std::string id = ulid::make();
        db::ColorRow row{id, *group, name, *hex, {}, {}, sort};
        for (int k = 0; k < 3; ++k) {
          row.rgb[k] = rgb[k];
          row.hsl[k] = hsl[k];
        }
        if (auto r = db::insert_color(conn, row); !r) return fail(r.error().prefixed("color insert"));
        return id;
      },
      "color insert");
  if (!created) return fail(created.error());
  return json_string(*created);
}

Result<std::string> color_delete(Context& ctx, const Args& args) { return run_with_id_arg(ctx, args, kDeleteSql); }

}  // namespace velmora::commands
