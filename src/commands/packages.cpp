// package_import and package_export.
//
// The import itself lives in package/import.h: its members are read and stored before the
// lock is taken, and the lock is held only for its one transaction.
#include "commands/packages.h"

#include <cstdio>

#include "commands/db_access.h"
#include "commands/handlers.h"
#include "package/import.h"
#include "package/reader.h"
#include "storage/storage.h"

namespace velmora::commands {

std::optional<json::Value> read_zip_json(const package::zip::Archive& archive, std::string_view name) {
  return package::read_json_member(archive, name);
}

Result<std::string> package_import(Context& ctx, const Args& args) {
  auto path = args.get_path("path");
  if (!path) return fail(path.error());
  auto lib = storage::ensure_library_dir(ctx.paths);
  if (!lib) return fail(lib.error());
  // Reading, validating and storing the members take no lock: only the transaction does.
  auto prepared = package::prepare_import(*path, *lib);
  if (!prepared) return fail(prepared.error());
  auto counts = with_db(ctx, [&](sqlite3* conn) -> Result<package::ImportCounts> {
    auto n = package::write_import(conn, *prepared);
    if (n) std::fputs(package::import_log_line(prepared->client, *n).c_str(), stderr);
    return n;
  });
  if (!counts) return fail(counts.error());
  return package::import_result_json(prepared->client, *counts);
}

Result<std::string> package_export(Context&, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto dest = args.get_path("dest");
  if (!dest) return fail(dest.error());
  return std::string("\"scaffold\"");
}

}  // namespace velmora::commands
