// The ways into the library lock: `with_db` takes AppState's lock, runs a body on the
// connection and lets go before it returns, so the caller turns the body's result into
// JSON text outside the lock; `write` runs a small write in a transaction shared with
// other callers' writes (group commit), so that a burst of them costs one sync, not one
// each. Commands, the bridge and the import all come in here; nothing outside src/db/
// takes the lock by hand.
//
// Both answer only once every commit the body could have seen is on disk, and flush the
// database's log for that after letting go of the lock (db/durability.h), the body's
// failures included: a failed flush answers the system's text in place of the body's. A
// poisoned lock answers "poisoned lock: another task failed inside" and the body never
// runs. A body that leaves by an exception poisons the lock (see app_state.h); a body that
// must not (the import's transaction, for one) catches what it can recover from itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "db/app_state.h"

namespace velmora::db {

// Body: sqlite3* -> Result<T>.
template <class Body>
auto with_db(AppState& state, Body&& body) -> std::invoke_result_t<Body, sqlite3*> {
  uint64_t seen = 0;
  auto result = [&]() -> std::invoke_result_t<Body, sqlite3*> {
    auto guard = state.db.lock();
    if (!guard) return fail(guard.error());
    auto r = std::forward<Body>(body)(**guard);
    seen = state.durable.seen(**guard);
    return r;
  }();
  // The lock is free again: the disk flush, if one is due, holds up only this caller. A
  // failure waits too: "no such row" can rest on another caller's unflushed delete.
  if (auto d = state.durable.wait_durable(seen); !d) return fail(d.error());
  return result;
}

// Body: sqlite3* -> Result<T>, a small write (a few statements). It runs in a savepoint of
// a write transaction that other callers' writes may share, and its result comes back once
// that transaction has committed; see db/group_commit.h for the guarantees. A failure of
// the transaction itself reads "{commit_context}: {SQLite's message}" (the message alone
// without a context). The body must not begin or end a transaction.
template <class Body>
auto write(AppState& state, Body&& body, const char* commit_context = nullptr) -> std::invoke_result_t<Body, sqlite3*> {
  std::optional<std::invoke_result_t<Body, sqlite3*>> result;
  auto done = state.writes.run(
      [&](sqlite3* conn) -> Result<void> {
        result.emplace(body(conn));  // again, when its group's transaction had to start over
        if (!*result) return fail(result->error());
        return {};
      },
      commit_context);
  if (!done) return fail(done.error());
  return std::move(*result);
}

}  // namespace velmora::db
