// Reading a command's arguments from the request's top-level JSON object.
//
// Failures read "invalid args `{key}` for command `{command}`: {cause}", the cause being
// "command {command} missing required key {key}" or the value reader's message. An optional
// argument that is absent or null is not given. Callers read arguments in the order of the
// command's parameters, so the first failing one decides the text.
//
// A path argument (get_path, and path_text for a payload's path field) holding a NUL byte
// is refused here, before anything touches the file system: the system's calls would cut
// the path at the NUL and act on another file than the one named.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "commands/payloads.h"
#include "json/fwd.h"
#include "json/record.h"

namespace velmora::commands {

// Value readers for argument types; payload records have theirs in payloads.h.
Result<void> read_value(const json::Value& v, std::string& out);
Result<void> read_value(const json::Value& v, bool& out);
Result<void> read_value(const json::Value& v, int64_t& out);
Result<void> read_value(const json::Value& v, uint32_t& out);
Result<void> read_value(const json::Value& v, json::Value& out);

// The cause given for a path that holds a NUL byte.
inline constexpr std::string_view kNulInPath = "a path may not hold a NUL byte";

// A record field reader for a path: a text without NUL bytes.
json::FieldReader path_text(std::string& out, std::string_view field);

// The templates below only pass values by reference, so that the commands that include
// this header need not parse nlohmann's; json::Value itself is read in args.cpp.
class Args {
 public:
  Args(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  std::string_view command() const { return command_; }

  template <class T>
  Result<T> get(std::string_view key) const {
    const json::Value* v = find(key);
    if (!v) return fail(missing(key));
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(r.error().prefixed(where(key)));
    return out;
  }

  // A text argument that names a file: refused when it holds a NUL byte.
  Result<std::string> get_path(std::string_view key) const;

  template <class T>
  Result<std::optional<T>> get_opt(std::string_view key) const {
    const json::Value* v = find_given(key);
    if (!v) return std::optional<T>();
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(r.error().prefixed(where(key)));
    return std::optional<T>(std::move(out));
  }

 private:
  // The argument `key` (the last one when given twice), else nullptr.
  const json::Value* find(std::string_view key) const;
  // The same, nullptr also for a null value: an optional argument given null is not given.
  const json::Value* find_given(std::string_view key) const;
  // "command {} missing required key {}", prefixed by where(key).
  Error missing(std::string_view key) const;
  // What an argument's failure is prefixed with: "invalid args `{}` for command `{}`: {cause}".
  std::string where(std::string_view key) const;

  std::string_view command_;
  const json::Value& object_;
};

}  // namespace velmora::commands
