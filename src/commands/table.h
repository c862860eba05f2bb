// The command table: the 29 names the interface may call, each with its handler.
//
// A handler reads its arguments, runs its body and answers the compact JSON text of its
// result or an error whose text (map_err) the page shows word for word. A name that is not
// in the table is answered "Command {} not found".
//
// Each command names its lane: `library` for those that may take the library lock, `free`
// for those that never do. A free command's handler must not reach the database.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "commands/args.h"
#include "commands/context.h"

namespace velmora::commands {

using Handler = Result<std::string> (*)(Context&, const Args&);

enum class Lane { library, free };

struct Command {
  std::string_view name;
  Handler handler;
  Lane lane;
};

// All 29 names, in the order of the interface's api object.
std::span<const Command> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown name.
const Command* find_command(std::string_view name);

// The display text of an error as a command returns it, the shells hand to the page: its
// outermost message.
inline std::string map_err(const Error& e) { return e.text(); }

}  // namespace velmora::commands
