// The command table: the 29 names the interface may call, each with its handler.
//
// A handler reads its arguments, runs its body and answers the compact JSON text of its
// result or an error whose text the page shows word for word. Names whose family is not
// built yet have no handler and are answered "Command {} not found".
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
  Handler handler;  // nullptr: not built in this program
};

// All 29 names, in the order of the interface's api object.
std::span<const Command> command_table();

// Exact, case-sensitive lookup; nullptr for an unknown or unbuilt name.
Handler find_command(std::string_view name);

// The display text of an error as a command returns it: its outermost message.
inline std::string map_err(const Error& e) { return e.text(); }

// Turns a result into the text a command answers.
template <class T>
Result<std::string> answer(Result<T> r, std::string (*write)(const T&)) {
  if (!r) return fail(r.error());
  return write(*r);
}

}  // namespace velmora::commands
