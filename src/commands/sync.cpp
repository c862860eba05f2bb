// client_sync_to_cloud: the client's rows read under the lock, its package built and uploaded
// without it (account::upload_package).
#include "account/sync.h"
#include "commands/handlers.h"
#include "commands/online.h"
#include "db/access.h"
#include "package/build.h"
#include "storage/storage.h"

namespace velmora::commands {

Result<std::string> client_sync_to_cloud(Context& ctx, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto lib = storage::ensure_library_dir(ctx.paths);
  if (!lib) return fail(lib.error());
  // Only the rows are read under the lock: reading and compressing the files take as long
  // as the client is large, and nobody else may wait for that.
  auto rows = db::with_db(ctx.state, [&](sqlite3* conn) { return package::read_package_rows(conn, *client_id); });
  if (!rows) return fail(rows.error());
  auto package = package::build_package(*rows, *lib);
  if (!package) return fail(package.error());
  auto result = account::upload_package(account_env(ctx), std::move(*package), *client_id);
  if (!result) return fail(result.error());
  return account::to_json(*result);
}

}  // namespace velmora::commands
