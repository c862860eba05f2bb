// The command table.
#include "commands/table.h"

#include <algorithm>

#include "commands/handlers.h"

namespace velmora::commands {
namespace {

constexpr Command kCommands[] = {
    {"library_info", library_info},
    {"clients_list", clients_list},
    {"client_get", client_get},
    {"client_create", client_create},
    {"client_update", client_update},
    {"client_delete", client_delete},
    {"colors_for_client", colors_for_client},
    {"color_create", color_create},
    {"color_delete", color_delete},
    {"assets_for_client", assets_for_client},
    {"asset_create_from_file", asset_create_from_file},
    {"asset_reveal", asset_reveal},
    {"asset_delete", asset_delete},
    {"search_global", search_global},
    {"theme_get", theme_get},
    {"theme_set", theme_set},
    {"package_import", package_import},
    {"package_export", package_export},
    {"adobe_install_status", adobe_install_status},
    {"adobe_install", adobe_install},
    {"adobe_uninstall", adobe_uninstall},
    {"account_status", account_status},
    {"account_signin", account_signin},
    {"account_signup", account_signup},
    {"account_signout", account_signout},
    {"account_set_server", account_set_server},
    {"client_sync_to_cloud", client_sync_to_cloud},
    {"updater_check", updater_check},
    {"updater_install_and_restart", updater_install_and_restart},
};
static_assert(std::size(kCommands) == 29);

}  // namespace

std::span<const Command> command_table() { return kCommands; }

Handler find_command(std::string_view name) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : it->handler;
}

}  // namespace velmora::commands
