// The shared state of the application: the one library database connection behind one
// mutex.
//
// Invariants:
// * no statement runs on the connection outside a holder of the lock;
// * no holder's caller is answered before the commits it could have seen are on disk
//   (db/durability.h); the ways into the lock in db/access.h wait for that after letting go;
// * the lock is not re-entrant; code that holds it takes the connection as an argument;
// * a holder that leaves by an exception (stack unwinding) poisons the lock for the rest
//   of the process: every later lock() answers "poisoned lock: another task failed inside"
//   without touching the connection.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "db/durability.h"
#include "db/group_commit.h"

namespace velmora {

class AppState;

// Holds the connection lock; gives the connection.
class DbGuard {
 public:
  DbGuard(DbGuard&& o) noexcept;
  DbGuard(const DbGuard&) = delete;
  DbGuard& operator=(const DbGuard&) = delete;
  ~DbGuard();

  sqlite3* get() const { return conn_; }
  sqlite3* operator*() const { return conn_; }
  // For a holder that caught an abnormal failure on the connection instead of leaving by it.
  void poison() {
    if (poisoned_) poisoned_->store(true);
  }

 private:
  friend class DbMutex;
  DbGuard(std::unique_lock<std::mutex> lock, sqlite3* conn, std::atomic<bool>* poisoned);

  std::unique_lock<std::mutex> lock_;
  sqlite3* conn_;
  std::atomic<bool>* poisoned_;
  int uncaught_at_entry_;
};

class DbMutex {
 public:
  explicit DbMutex(sqlite3* conn) : conn_(conn) {}
  ~DbMutex() { sqlite3_close_v2(conn_); }
  Result<DbGuard> lock();
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mu_;
  sqlite3* conn_;
  std::atomic<bool> poisoned_{false};
};

class AppState {
 public:
  // Takes ownership of the connection, which stays open as long as the state: in the
  // program, until the worker pool has stopped at the end of the process.
  explicit AppState(sqlite3* conn) : db(conn), durable(conn) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  DbMutex db;
  db::Durability durable;               // no answer before what it rests on is on disk
  db::GroupCommit writes{db, durable};  // the small writes' way in (db/access.h)
};

}  // namespace velmora
