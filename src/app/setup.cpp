// Set-up and command dispatch.
//
// Set-up runs once, in order; the first failing step ends it and nothing after it runs.
// Dispatch runs on the shell's main thread and does no work of a command: it only starts
// the task that does, in the command's lane.
#include <fmt/format.h>

#include <exception>

#include "account/account.h"
#include "app/app.h"
#include "bridge/bridge.h"
#include "commands/table.h"
#include "db/database.h"
#include "json/json.h"
#include "storage/instance.h"
#include "storage/storage.h"
#include "updater/updater.h"

namespace velmora::app {
namespace {

updater::Env updater_env(App& app) { return updater::Env{app.shell(), app.net, &app.pool().io()}; }

account::Env account_env(App& app) { return account::Env{app.paths(), app.keychain, app.tools(), app.net}; }

// Started in this order and forgotten: each ends by itself or with the process.
void start_background_tasks(App& app) {
  // A bridge that cannot listen has said so itself; the application runs on without it.
  app.bridge_listening = bridge::run(app.pool().io(), bridge::Handle{*app.state(), app.paths()}, app.bridge_port);
  updater::check_silent(app.pool().io(), updater_env(app));
  app.pool().post([env = account_env(app)] { account::refresh(env); });
}

void on_menu(App& app, std::string_view id) {
  if (id != kCheckUpdatesId) return;
  app.pool().post([env = updater_env(app)] { updater::check_interactive(env); });
}

}  // namespace

Result<void> setup(App& app) {
  auto dir = storage::ensure_library_dir(app.paths());
  if (!dir) return fail(dir.error());
  // What ended instances left goes; live instances' writes stay. Best effort: what cannot
  // be removed is never counted or read, so start-up goes on.
  (void)storage::remove_stale_temp_files(*dir);
  auto conn = db::open_library(*dir);
  if (!conn) return fail(conn.error());
  app.set_state(std::make_unique<AppState>(*conn));
  if (app.menu_installer) {
    if (auto r = app.menu_installer(app_menu(), [&app](std::string id) { on_menu(app, id); }); !r) return r;
  }
  start_background_tasks(app);
  return {};
}

std::string setup_failure_line(const Error& e) {
  return fmt::format("Failed to setup app: error encountered during setup hook: {}", e.text());
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool dispatch_command(App& app, Request request) {
  const commands::Command* command = commands::find_command(request.cmd);
  if (!command) return false;
  auto task = [&app, handler = command->handler, request = std::move(request)]() mutable {
    Result<std::string> result = fail("");
    try {
      auto args = json::parse(request.args_json.empty() ? std::string_view("{}") : request.args_json);
      if (!args) {
        result = fail(args.error());
      } else {
        commands::Context ctx = app.context();
        result = handler(ctx, commands::Args(request.cmd, *args));
      }
    } catch (const std::exception& e) {
      // An abnormal failure: any lock it held is poisoned; the page still gets an answer.
      result = fail(fmt::format("command {} failed: {}", request.cmd, e.what()));
    }
    request.resolve(std::move(result));
  };
  if (command->lane == commands::Lane::free)
    app.pool().post_free(std::move(task));
  else
    app.pool().post(std::move(task));
  return true;
}

}  // namespace velmora::app
