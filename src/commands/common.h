// The shapes several command handlers share: the delete by `id`, and a text answer.
#pragma once

#include <string>

#include "commands/args.h"
#include "commands/context.h"
#include "db/access.h"
#include "db/statement.h"

namespace velmora::commands {

// Reads the `id` argument and writes one statement with it bound as ?1: the shape of every
// delete command. Answers null once the delete has committed.
inline Result<std::string> run_with_id_arg(Context& ctx, const Args& args, const char* sql) {
  auto id = args.get<std::string>("id");
  if (!id) return fail(id.error());
  auto done = db::write(ctx.state, [&](sqlite3* conn) -> Result<void> {
    auto stmt = db::Statement::prepare(conn, sql);
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, *id);
    return stmt->run();
  });
  if (!done) return fail(done.error());
  return std::string("null");
}

// A text result as its JSON string.
std::string json_string(const std::string& text);

}  // namespace velmora::commands
