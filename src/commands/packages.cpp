// package_import and package_export. The import itself is package::import_package.
#include "commands/packages.h"

#include "commands/handlers.h"
#include "package/import.h"
#include "package/reader.h"
#include "storage/storage.h"

namespace velmora::commands {

// Hands the archive and member name straight to package::read_json_member and returns its answer
// unchanged, so the commands layer and the package reader parse archive members by the same rule.
std::optional<json::Value> read_zip_json(const package::zip::Archive& archive, std::string_view name) {
  return package::read_json_member(archive, name);
}

// The path argument is checked first, then the library directory is created if needed; a failure
// in either step returns before any archive is opened. On success the answer is import_package's
// text exactly as it returns it.
Result<std::string> package_import(Context& ctx, const Args& args) {
  auto path = args.get_path("path");
  if (!path) return fail(path.error());
  auto lib = storage::ensure_library_dir(ctx.paths);
  if (!lib) return fail(lib.error());
  return package::import_package(ctx.state, *path, *lib);
}

// Both arguments are read and checked before anything else, so a call without clientId or dest
// fails with the argument reader's message.
Result<std::string> package_export(Context&, const Args& args) {
  auto client_id = args.get<std::string>("clientId");
  if (!client_id) return fail(client_id.error());
  auto dest = args.get_path("dest");
  if (!dest) return fail(dest.error());
  return std::string("\"scaffold\"");
}

}  // namespace velmora::commands
