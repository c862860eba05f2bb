// The command table: the 29 names the interface may call, each with its handler.
//
// A handler reads its arguments, runs its body and answers the compact JSON text of its
// result or an error whose text (map_err) the page shows word for word. A name that is not
// in the table is answered "Command {} not found".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/args.h"
#include "commands/context.h"

namespace velmora::commands {

using Handler = Result<std::string> (*)(Context&, const Args&);

struct Command {
  std::string_view name;
  Handler handler;
};

// All 29 names, in the order of the interface's api object.
std::span<const Command> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
Handler find_command(std::string_view name);

// The display text of an error as a command returns it, the shells hand to the page: its
// outermost message.
inline std::string map_err(const Error& e) { return e.text(); }

}  // namespace velmora::commands
