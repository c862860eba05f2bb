// The single-value query of rows.h.
#include "db/rows.h"

namespace velmora::db {

// Only the first column of the first row is read and later rows are never stepped; a query that
// yields no row fails rather than answering zero.
Result<int64_t> first_int64(sqlite3* conn, std::string_view sql, std::initializer_list<std::string_view> keys) {
  auto st = Statement::prepare(conn, sql);
  if (!st) return fail(st.error());
  int i = 1;
  for (auto k : keys) st->bind(i++, k);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Query returned no rows");
  return st->int64(0);
}

}  // namespace velmora::db
