// Walking the rows of a statement, with the library's three row policies named.
//
// A row is bad in one of two ways: its row function refuses it (a column of another storage
// type than the list expects, a value that maps to nothing), or stepping to it fails (a
// corrupt page, an interrupted read). What either means is decided once per kind of list:
//
//   for_each_row_strict      a refused row or a failing step fails the whole list with its
//                            error; nothing read so far is answered
//   for_each_row_skipping    a refused row is left out; a failing step fails the list
//   for_each_row_until_bad   a refused row is left out; a failing step ends the list
//                            quietly, keeping the rows read before it
//
// Each kind of list takes one policy, chosen here; no list chooses otherwise:
//
//   strict     lists that answer for the whole set: clients_list's clients and the search's
//              hits (for the page and for the bridge alike)
//   skipping   what a package is built from: the package writer's colour groups, colours
//              and assets. A row that cannot be written is left out, but a failing read
//              never cuts a package short unnoticed
//   until_bad  lists shown as far as they can be read: a client's colour groups, colours
//              and assets on the page, the clients' tags, the bridge's client and asset
//              lists
//
// A statement that cannot be prepared or bound fails every kind of list; single-row reads
// (client_get, first_int64) are no lists and fail on a bad row.
//
// A row function takes the statement positioned on the row and answers Result<void>;
// `append_to` makes one from a mapper that answers Result<T>, adding each mapped row to a
// container. `Columns` reads a row's columns in turn and keeps the first failure, so a
// mapper asks once whether its row could be read.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "db/statement.h"

namespace velmora::db {

namespace detail {

enum class RowPolicy { Strict, Skipping, UntilBad };

template <class OnRow>
Result<void> walk_rows(Statement& st, RowPolicy policy, OnRow& on_row) {
  for (;;) {
    auto row = st.step();
    if (!row) {
      if (policy == RowPolicy::UntilBad) return {};
      return fail(row.error());
    }
    if (!*row) return {};
    Result<void> used = on_row(static_cast<const Statement&>(st));
    if (!used && policy == RowPolicy::Strict) return used;
  }
}

}  // namespace detail

template <class OnRow>
Result<void> for_each_row_strict(Statement& st, OnRow&& on_row) {
  return detail::walk_rows(st, detail::RowPolicy::Strict, on_row);
}

template <class OnRow>
Result<void> for_each_row_skipping(Statement& st, OnRow&& on_row) {
  return detail::walk_rows(st, detail::RowPolicy::Skipping, on_row);
}

// Never fails: whatever goes wrong ends the list or leaves a row out.
template <class OnRow>
void for_each_row_until_bad(Statement& st, OnRow&& on_row) {
  (void)detail::walk_rows(st, detail::RowPolicy::UntilBad, on_row);
}

// A row function that maps the row (const Statement& -> Result<T>) and adds what it maps
// to `out` with push_back; a row the mapper refuses is refused.
template <class Out, class Map>
auto append_to(Out& out, Map&& map) {
  return [&out, map = std::forward<Map>(map)](const Statement& s) -> Result<void> {
    auto item = map(s);
    if (!item) return fail(std::move(item).error());
    out.push_back(std::move(*item));
    return {};
  };
}

// Reads the columns of the current row; after the first failure every read answers an
// empty value and `error()` holds that failure.
class Columns {
 public:
  explicit Columns(const Statement& s) : s_(s) {}

  std::string text(int i) { return take(s_.text(i)); }
  std::optional<std::string> opt_text(int i) { return take(s_.opt_text(i)); }
  int64_t int64(int i) { return take(s_.int64(i)); }

  bool ok() const { return !error_; }
  // The value when every read succeeded, else the first failure.
  template <class T>
  Result<T> result(T value) {
    if (error_) return fail(std::move(*error_));
    return value;
  }

 private:
  template <class T>
  T take(Result<T> r) {
    if (r) return std::move(*r);
    if (!error_) error_ = std::move(r).error();
    return T{};
  }

  const Statement& s_;
  std::optional<Error> error_;
};

// The first column of the first row as an integer: a counting or MAX query, a pragma. Fails
// with the statement's error, "Query returned no rows", or the column-type error. `keys`
// are bound as text from ?1 on.
Result<int64_t> first_int64(sqlite3* conn, std::string_view sql, std::initializer_list<std::string_view> keys = {});

}  // namespace velmora::db
