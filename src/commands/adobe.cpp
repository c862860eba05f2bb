// adobe_install_status, adobe_install and adobe_uninstall: the Adobe plug-ins as the
// settings page shows and changes them (src/adobe/).
#include "adobe/adobe.h"

#include "base/unicode.h"
#include "commands/common.h"
#include "commands/handlers.h"
#include "json/json.h"

namespace velmora::commands {
namespace {

// A failed result passes its error on. Otherwise the path's text goes through unicode::lossy and
// is then quoted as one JSON string.
Result<std::string> path_answer(const Result<std::filesystem::path>& path) {
  if (!path) return fail(path.error());
  return json_string(unicode::lossy(path->string()));
}

}  // namespace

Result<std::string> adobe_install_status(Context& ctx, const Args&) {
  auto status = adobe::install_status(ctx.paths);
  if (!status) return fail(status.error());
  return json::compact(adobe::to_value(*status));
}

// The required text target picks what is installed, and the answer is the path that install
// returns.
Result<std::string> adobe_install(Context& ctx, const Args& args) {
  auto target = args.get<std::string>("target");
  if (!target) return fail(target.error());
  return path_answer(adobe::install(*target, ctx.paths, ctx.shell, ctx.tools));
}

// Unlike install, this needs only the target and ctx.paths.
Result<std::string> adobe_uninstall(Context& ctx, const Args& args) {
  auto target = args.get<std::string>("target");
  if (!target) return fail(target.error());
  return path_answer(adobe::uninstall(*target, ctx.paths));
}

}  // namespace velmora::commands
