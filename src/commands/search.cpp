// search_global: the search palette's command over search::run.
#include "search/search.h"

#include "commands/handlers.h"
#include "db/access.h"
#include "model/records.h"

namespace velmora::commands {

// `q` is required and `limit` is optional. When `limit` is absent, search::kDefaultLimit is used.
Result<std::string> search_global(Context& ctx, const Args& args) {
  auto q = args.get<std::string>("q");
  if (!q) return fail(q.error());
  auto limit = args.get_opt<int64_t>("limit");
  if (!limit) return fail(limit.error());
  // The search runs inside with_db, so it holds the library lock. The hits are turned into JSON by
  // hits_json only after with_db has returned and the lock is free.
  auto hits = db::with_db(ctx.state,
                          [&](sqlite3* conn) { return search::run(conn, *q, limit->value_or(search::kDefaultLimit)); });
  if (!hits) return fail(hits.error());
  return search::hits_json(*hits);
}

}  // namespace velmora::commands
