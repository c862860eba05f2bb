// The command table. A family that is not built yet keeps nullptr in its rows.
#include "commands/table.h"

#include <algorithm>

#include "commands/handlers.h"

namespace velmora::commands {
namespace {

constexpr Command kCommands[] = {
    {"library_info", nullptr},
    {"clients_list", nullptr},
    {"client_get", nullptr},
    {"client_create", nullptr},
    {"client_update", nullptr},
    {"client_delete", nullptr},
    {"colors_for_client", nullptr},
    {"color_create", nullptr},
    {"color_delete", nullptr},
    {"assets_for_client", nullptr},
    {"asset_create_from_file", nullptr},
    {"asset_reveal", nullptr},
    {"asset_delete", nullptr},
    {"search_global", nullptr},
    {"theme_get", theme_get},
    {"theme_set", theme_set},
    {"package_import", package_import},
    {"package_export", package_export},
    {"adobe_install_status", nullptr},
    {"adobe_install", nullptr},
    {"adobe_uninstall", nullptr},
    {"account_status", nullptr},
    {"account_signin", nullptr},
    {"account_signup", nullptr},
    {"account_signout", nullptr},
    {"account_set_server", nullptr},
    {"client_sync_to_cloud", nullptr},
    {"updater_check", nullptr},
    {"updater_install_and_restart", nullptr},
};
static_assert(std::size(kCommands) == 29);

}  // namespace

std::span<const Command> command_table() { return kCommands; }

Handler find_command(std::string_view name) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == name; });
  return it == std::end(kCommands) ? nullptr : it->handler;
}

}  // namespace velmora::commands
