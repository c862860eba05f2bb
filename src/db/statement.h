// A thin layer over SQLite statements: prepared per call, values bound as parameters,
// dropped when the Statement goes out of scope (there is no statement cache).
//
// Errors carry SQLite's message for the failing statement (sqlite3_errmsg), or the access
// layer's own texts: "Query returned no rows" and
// "Invalid column type {type} at index: {i}, name: {name}".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::db {

class Statement {
 public:
  static Result<Statement> prepare(sqlite3* conn, std::string_view sql);

  Statement(Statement&&) noexcept = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. Binding copies the value.
  Statement& bind(int i, std::string_view text);
  Statement& bind(int i, const char* text) { return bind(i, std::string_view(text)); }
  Statement& bind(int i, const std::string& text) { return bind(i, std::string_view(text)); }
  Statement& bind(int i, int64_t v);
  Statement& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Statement& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v)); }
  Statement& bind(int i, const std::optional<std::string>& text);
  Statement& bind_null(int i);

  // Advances: true with a row, false when done.
  Result<bool> step();
  // Runs a statement that returns no rows (or whose rows are ignored).
  Result<void> run();
  // Rewinds the statement for another run with new bindings.
  Result<void> reset();

  // Typed column reads, checked like a row mapper: a NULL or a value of another storage
  // class fails with the invalid-column-type text (integers read from INTEGER only, text
  // from TEXT only). The optional forms accept NULL.
  Result<std::string> text(int i) const;
  Result<std::optional<std::string>> opt_text(int i) const;
  Result<int64_t> int64(int i) const;

  sqlite3_stmt* raw() const { return stmt_.get(); }

 private:
  Statement(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt, sqlite3_finalize) {}
  Error column_type_error(int i) const;

  sqlite3* conn_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt_;  // finalized with the Statement
};

// Runs a batch of statements separated by semicolons; the first failure ends it.
Result<void> exec(sqlite3* conn, std::string_view sql);

}  // namespace velmora::db
