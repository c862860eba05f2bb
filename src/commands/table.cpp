// The command table.
#include "commands/table.h"

#include <algorithm>

#include "commands/handlers.h"

namespace velmora::commands {
namespace {

// Each entry binds a name to its handler and lane, and the order follows the interface's api
// object. Commands that only touch prefs.json, the account, the updater, the install status, an
// asset reveal or the export are `free`. Every command that opens the database through db::with_db
// or db::write is `library`. A new handler that reaches the database must be entered as `library`.
constexpr Command kCommands[] = {
    {"library_info", library_info, Lane::library},
    {"clients_list", clients_list, Lane::library},
    {"client_get", client_get, Lane::library},
    {"client_create", client_create, Lane::library},
    {"client_update", client_update, Lane::library},
    {"client_delete", client_delete, Lane::library},
    {"colors_for_client", colors_for_client, Lane::library},
    {"color_create", color_create, Lane::library},
    {"color_delete", color_delete, Lane::library},
    {"assets_for_client", assets_for_client, Lane::library},
    {"asset_create_from_file", asset_create_from_file, Lane::library},
    {"asset_reveal", asset_reveal, Lane::free},
    {"asset_delete", asset_delete, Lane::library},
    {"search_global", search_global, Lane::library},
    {"theme_get", theme_get, Lane::free},
    {"theme_set", theme_set, Lane::free},
    {"package_import", package_import, Lane::library},
    {"package_export", package_export, Lane::free},
    {"adobe_install_status", adobe_install_status, Lane::free},
    {"adobe_install", adobe_install, Lane::free},
    {"adobe_uninstall", adobe_uninstall, Lane::free},
    {"account_status", account_status, Lane::free},
    {"account_signin", account_signin, Lane::free},
    {"account_signup", account_signup, Lane::free},
    {"account_signout", account_signout, Lane::free},
    {"account_set_server", account_set_server, Lane::free},
    {"client_sync_to_cloud", client_sync_to_cloud, Lane::library},
    {"updater_check", updater_check, Lane::free},
    {"updater_install_and_restart", updater_install_and_restart, Lane::free},
};
// Ties the table's size to the count stated in table.h. Adding or removing a command fails to
// compile until this number is changed too.
static_assert(std::size(kCommands) == 29);

}  // namespace

// The span views the namespace-level constant array, so it stays valid for the whole program and
// is never copied.
std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  // A linear scan over the 29 entries that compares string_view contents, so matching is exact and
  // case-sensitive. If a name appeared twice, the first entry would win.
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const Command& c) { return c.name == name; });
  // Returns a pointer into the static array, which never dangles.
  return it == std::end(kCommands) ? nullptr : &*it;
}

}  // namespace velmora::commands
