// Running a command's statements under one hold of the connection lock, and the small
// statement helpers the library commands share.
//
// `with_db` takes the lock, runs the body on the connection and releases the lock before
// it returns, so a handler turns the body's result into JSON outside the lock. A poisoned
// lock answers its text and the body never runs.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "commands/args.h"
#include "commands/context.h"
#include "db/statement.h"
#include "json/json.h"

namespace velmora::commands {

template <class Body>
auto with_db(Context& ctx, Body&& body) -> decltype(body(static_cast<sqlite3*>(nullptr))) {
  auto guard = ctx.state.db.lock();
  if (!guard) return fail(guard.error());
  return std::forward<Body>(body)(**guard);
}

// Reads the `id` argument and runs one statement with it bound as ?1 under the lock: the
// shape of every delete command. Answers null.
inline Result<std::string> run_with_id_arg(Context& ctx, const Args& args, const char* sql) {
  auto id = args.get<std::string>("id");
  if (!id) return fail(id.error());
  auto done = with_db(ctx, [&](sqlite3* conn) -> Result<void> {
    auto stmt = db::Statement::prepare(conn, sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, *id);
    return stmt->run();
  });
  if (!done) return fail(done.error());
  return std::string("null");
}

// A text result as its JSON string.
inline std::string json_string(const std::string& text) { return json::compact(json::Value(text)); }

// Runs a "COALESCE(MAX(sort), -1) + 1" query with the given keys bound from ?1 on: the next
// position among a row's siblings. 0 when the query cannot run; the insert that follows
// still decides whether the command succeeds.
inline int64_t next_sort(sqlite3* conn, const char* sql, std::initializer_list<std::string_view> keys) {
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return 0;
  int i = 1;
  for (auto k : keys) stmt->bind(i++, k);
  auto row = stmt->step();
  if (!row || !*row) return 0;
  auto v = stmt->int64(0);
  return v ? *v : 0;
}

}  // namespace velmora::commands
