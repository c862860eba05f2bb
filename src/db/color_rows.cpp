// Writing colour rows.
#include "db/color_rows.h"

#include "db/statement.h"

namespace velmora::db {
namespace {

// The placeholders follow the column list: ?5–?7 are rgb r, g, b and ?8–?10 are hsl h, s, l.
constexpr const char* kInsertColorSql =
    "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort)\n"
    "              VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

}  // namespace

Result<void> insert_color(sqlite3* conn, const ColorRow& row) {
  // The statement is prepared anew on each call, on whichever connection the caller holds.
  auto st = Statement::prepare(conn, kInsertColorSql);
  if (!st) return fail(st.error());
  st->bind(1, row.id).bind(2, row.group_id).bind(3, row.name).bind(4, row.hex);
  // Binds one rgb and one hsl component per pass. When k is 0 it binds ?5 and ?8, and when k is 2
  // it binds ?7 and ?10.
  for (int k = 0; k < 3; ++k) st->bind(5 + k, row.rgb[k]).bind(8 + k, row.hsl[k]);
  st->bind(11, row.sort);
  return st->run();
}

}  // namespace velmora::db
