// The one way into the library lock: `with_db` takes AppState's lock, runs a body on the
// connection and lets go before it returns, so the caller turns the body's result into
// JSON text outside the lock. Commands, the bridge and the import all come in here;
// nothing outside src/db/ takes the lock by hand.
//
// A poisoned lock answers "poisoned lock: another task failed inside" and the body never
// runs. A body that leaves by an exception poisons the lock (see app_state.h); a body that
// must not (the import's transaction, for one) catches what it can recover from itself.
#pragma once

#include <sqlite3.h>

#include <type_traits>
#include <utility>

#include "base/error.h"
#include "db/app_state.h"

namespace velmora::db {

// Body: sqlite3* -> Result<T>.
template <class Body>
auto with_db(AppState& state, Body&& body) -> std::invoke_result_t<Body, sqlite3*> {
  auto guard = state.db.lock();
  if (!guard) return fail(guard.error());
  return std::forward<Body>(body)(**guard);
}

}  // namespace velmora::db
