// A write transaction on the locked connection: begun IMMEDIATE (so it cannot fail for a
// lock half-way), rolled back on every path out unless committed, unwinding included.
#pragma once

#include <sqlite3.h>

#include <utility>

#include "base/error.h"
#include "db/statement.h"

namespace velmora::db {

class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* conn) {
    if (auto r = exec(conn, "BEGIN IMMEDIATE"); !r) return fail(r.error());
    return Transaction(conn);
  }
  Transaction(Transaction&& o) noexcept : conn_(std::exchange(o.conn_, nullptr)) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (conn_) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  Result<void> commit() {
    if (auto r = exec(conn_, "COMMIT"); !r) return r;  // still open: the destructor rolls back
    conn_ = nullptr;
    return {};
  }

 private:
  explicit Transaction(sqlite3* conn) : conn_(conn) {}
  sqlite3* conn_;
};

}  // namespace velmora::db
