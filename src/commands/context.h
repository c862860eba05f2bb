// What a command body gets to work with: the platform seams, the shell and the shared
// state. Built per request by the assembly; commands keep none of it.
#pragma once

#include "db/app_state.h"
#include "net/settings.h"
#include "platform/paths.h"
#include "platform/system_tools.h"
#include "shell/shell.h"

namespace boost::asio {
class io_context;
}
namespace velmora::platform {
class Keychain;
}

namespace velmora::commands {

struct Context {
  const platform::Paths& paths;
  platform::SystemTools& tools;
  shell::Shell& shell;
  AppState& state;
  platform::Keychain* keychain = nullptr;  // absent where no keychain is wired in
  boost::asio::io_context* io = nullptr;   // the worker pool's runtime, for timers and sockets
  const net::Settings* net = nullptr;      // the online services' settings; none: the built-in ones
};

}  // namespace velmora::commands
