// The update commands: check, and install with restart.
#include "commands/handlers.h"
#include "commands/online.h"

namespace velmora::commands {

Result<std::string> updater_check(Context& ctx, const Args&) {
  auto info = updater::check_for_update(updater_env(ctx));
  if (!info) return fail(info.error());
  return updater::to_json(*info);
}

// On success the shell has been asked to restart; the page is not expected to see the
// answer, which is null.
Result<std::string> updater_install_and_restart(Context& ctx, const Args&) {
  if (auto r = updater::install_and_restart(updater_env(ctx)); !r) return fail(r.error());
  return std::string("null");
}

}  // namespace velmora::commands
