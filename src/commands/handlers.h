// Every command handler, by family; each family lives in src/commands/<family>.cpp.
#pragma once

#include "commands/table.h"

namespace velmora::commands {

// clients.cpp
Result<std::string> clients_list(Context&, const Args&);
// Answers the client as JSON, or the JSON of an empty optional when no row has the id; the asset
// count comes from a subquery in the same statement.
Result<std::string> client_get(Context&, const Args&);
// Trims the name and short name and refuses either when empty before taking the lock; answers the
// new ULID id as a JSON string.
Result<std::string> client_create(Context&, const Args&);
// Payload fields left absent keep their stored values through COALESCE, while updated_at is set on
// every call that reaches the statement.
Result<std::string> client_update(Context&, const Args&);
Result<std::string> client_delete(Context&, const Args&);
// colors.cpp
Result<std::string> colors_for_client(Context&, const Args&);
// A kind that is absent or not one of the five files under the custom group; a hex that does not
// normalise is refused before the lock.
Result<std::string> color_create(Context&, const Args&);
Result<std::string> color_delete(Context&, const Args&);
// assets.cpp
Result<std::string> library_info(Context&, const Args&);
Result<std::string> assets_for_client(Context&, const Args&);
// Answers the new asset id as a JSON string; the content is interned again, at most three times in
// all, while its stored file is gone when the insert's transaction looks.
Result<std::string> asset_create_from_file(Context&, const Args&);
// Accepts only 64 lower-case hex digits as the address and answers null once the file is shown.
Result<std::string> asset_reveal(Context&, const Args&);
Result<std::string> asset_delete(Context&, const Args&);
// search.cpp
Result<std::string> search_global(Context&, const Args&);
// prefs.cpp
Result<std::string> theme_get(Context&, const Args&);
Result<std::string> theme_set(Context&, const Args&);
// packages.cpp
Result<std::string> package_import(Context&, const Args&);
Result<std::string> package_export(Context&, const Args&);
// adobe.cpp
Result<std::string> adobe_install_status(Context&, const Args&);
Result<std::string> adobe_install(Context&, const Args&);
Result<std::string> adobe_uninstall(Context&, const Args&);
// account.cpp
Result<std::string> account_status(Context&, const Args&);
Result<std::string> account_set_server(Context&, const Args&);
Result<std::string> account_signin(Context&, const Args&);
Result<std::string> account_signup(Context&, const Args&);
Result<std::string> account_signout(Context&, const Args&);
// sync.cpp
Result<std::string> client_sync_to_cloud(Context&, const Args&);
// updater.cpp
Result<std::string> updater_check(Context&, const Args&);
Result<std::string> updater_install_and_restart(Context&, const Args&);

}  // namespace velmora::commands
