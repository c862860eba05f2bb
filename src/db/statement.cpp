// Statement helpers over the SQLite C API.
#include "db/statement.h"

#include <fmt/format.h>

namespace velmora::db {
namespace {

// SQLite's message for the last failure on the connection.
Error last_error(sqlite3* conn) { return Error(sqlite3_errmsg(conn)); }

}  // namespace

Result<Statement> Statement::prepare(sqlite3* conn, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // Passing the byte length lets a view that is not NUL-terminated be compiled; only the first
  // statement in `sql` is prepared, since the tail is discarded.
  const int rc = sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement st(conn, raw);  // owns whatever the call left, also when it failed
  if (rc != SQLITE_OK) return fail(last_error(conn));
  return st;
}

Statement& Statement::bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the caller's view may end right after
  // bind returns.
  sqlite3_bind_text(stmt_.get(), i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int i, int64_t v) {
  sqlite3_bind_int64(stmt_.get(), i, v);
  return *this;
}

Statement& Statement::bind(int i, const std::optional<std::string>& text) {
  return text ? bind(i, std::string_view(*text)) : bind_null(i);
}

Statement& Statement::bind_null(int i) {
  sqlite3_bind_null(stmt_.get(), i);
  return *this;
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The connection's message is read at once, before another call on the connection can replace
  // it.
  return fail(last_error(conn_));
}

Result<void> Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) return {};
  }
}

Result<void> Statement::reset() {
  // sqlite3_reset also reports the failure of the statement's last step, so a failed run shows up
  // here again.
  if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return fail(last_error(conn_));
  return {};
}

Error Statement::column_type_error(int i) const {
  // Indexed by SQLite's storage-class codes 1 to 5; a NULL in column 2 named "title" reads
  // "Invalid column type Null at index: 2, name: title".
  static constexpr const char* kNames[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  int type = sqlite3_column_type(stmt_.get(), i);
  const char* name = sqlite3_column_name(stmt_.get(), i);
  return Error(fmt::format("Invalid column type {} at index: {}, name: {}", kNames[type], i, name ? name : ""));
}

Result<std::string> Statement::text(int i) const {
  if (sqlite3_column_type(stmt_.get(), i) != SQLITE_TEXT) return fail(column_type_error(i));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), i));
  // The length is taken after sqlite3_column_text, so it counts the UTF-8 bytes just returned,
  // embedded NULs included.
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), i)));
}

Result<std::optional<std::string>> Statement::opt_text(int i) const {
  // NULL is answered as an empty optional before text() could refuse it.
  if (sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL) return std::optional<std::string>();
  auto t = text(i);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<int64_t> Statement::int64(int i) const {
  // No conversion: a REAL 3.0 or the text "3" fails.
  if (sqlite3_column_type(stmt_.get(), i) != SQLITE_INTEGER) return fail(column_type_error(i));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_.get(), i));
}

Result<void> exec(sqlite3* conn, std::string_view sql) {
  // Copied so that sqlite3_exec gets a NUL-terminated string.
  std::string text(sql);
  if (sqlite3_exec(conn, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return fail(last_error(conn));
  return {};
}

}  // namespace velmora::db
