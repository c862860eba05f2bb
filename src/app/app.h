// The application handle: the platform seams, the shell, the worker pool and, once set-up
// has run, the shared state. One exists per process; the shell that hosts it owns it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu.h"
#include "app/worker_pool.h"
#include "bridge/bridge.h"
#include "commands/context.h"
#include "db/app_state.h"
#include "model/identity.h"
#include "platform/paths.h"
#include "platform/system_tools.h"
#include "shell/shell.h"

namespace velmora::app {

inline constexpr const char* kAppVersion = model::kAppVersion;
inline constexpr const char* kAppIdentifier = "cloud.velmora.app";

// Draws the menu and calls back with an item's id when it is chosen; fails when an item
// cannot be created. The test host has no menu and installs none.
using MenuInstaller = std::function<Result<void>(const std::vector<Submenu>&, std::function<void(std::string)>)>;

class App {
 public:
  App(const platform::Paths& paths, platform::SystemTools& tools, shell::Shell& shell, unsigned workers = 0)
      : paths_(paths), tools_(tools), shell_(shell), pool_(workers) {}

  WorkerPool& pool() { return pool_; }
  shell::Shell& shell() { return shell_; }
  const platform::Paths& paths() const { return paths_; }
  platform::SystemTools& tools() { return tools_; }

  AppState* state() { return state_.get(); }
  void set_state(std::unique_ptr<AppState> s) { state_ = std::move(s); }

  MenuInstaller menu_installer;                   // set by a shell that has a menu
  platform::Keychain* keychain = nullptr;         // set by the assembly
  uint16_t bridge_port = bridge::kPort;           // tests choose 0: a free port of their own
  std::optional<uint16_t> bridge_listening;       // set by set-up: the bridge's bound port
  net::Settings net = net::Settings::built_in();  // tests point the online services elsewhere

  commands::Context context() {
    return commands::Context{paths_, tools_, shell_, *state_, keychain, &pool_.io(), &net};
  }

 private:
  const platform::Paths& paths_;
  platform::SystemTools& tools_;
  shell::Shell& shell_;
  std::unique_ptr<AppState> state_;
  WorkerPool pool_;  // last: its workers stop before the state they use goes away
};

// The set-up hook: library folder, database, shared state, menu, background tasks.
// Fails with the failing step's outermost message.
Result<void> setup(App& app);

// The one line written when set-up fails.
std::string setup_failure_line(const Error& e);

// A command request from the page.
struct Request {
  std::string cmd;
  std::string args_json;  // the arguments object as JSON text
  // Called once on a worker with the result's JSON text or the error text.
  std::function<void(Result<std::string>)> resolve;
};

// Matches the name against the command table; on a match starts one task on the pool and
// returns true at once. An unknown name starts nothing: the shell answers it with
// not_found_text(name).
bool dispatch_command(App& app, Request request);
std::string not_found_text(std::string_view name);

}  // namespace velmora::app
