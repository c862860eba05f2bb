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

#include <fmt/format.h>

#include "commands/payloads.h"
#include "json/json.h"
#include "json/record.h"

namespace velmora::commands {

// Value readers for argument types; payload records have theirs in payloads.h.
inline Result<void> read_value(const json::Value& v, std::string& out) { return json::text(out)(v); }
inline Result<void> read_value(const json::Value& v, bool& out) { return json::boolean(out)(v); }
inline Result<void> read_value(const json::Value& v, int64_t& out) { return json::int64(out)(v); }
inline Result<void> read_value(const json::Value& v, uint32_t& out) { return json::uint32(out)(v); }
inline Result<void> read_value(const json::Value& v, json::Value& out) {
  out = v;
  return {};
}

// The cause given for a path that holds a NUL byte.
inline constexpr std::string_view kNulInPath = "a path may not hold a NUL byte";

// A record field reader for a path: a text without NUL bytes.
inline json::FieldReader path_text(std::string& out, std::string_view field) {
  return [&out, field](const json::Value& v) -> Result<void> {
    std::string s;
    if (auto r = json::text(s)(v); !r) return r;
    if (s.find('\0') != std::string::npos) return fail(fmt::format("`{}`: {}", field, kNulInPath));
    out = std::move(s);
    return {};
  };
}

class Args {
 public:
  Args(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  std::string_view command() const { return command_; }

  template <class T>
  Result<T> get(std::string_view key) const {
    const json::Value* v = json::member(object_, key);
    if (!v) return fail(Error(fmt::format("command {} missing required key {}", command_, key)).prefixed(where(key)));
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(r.error().prefixed(where(key)));
    return out;
  }

  // A text argument that names a file: refused when it holds a NUL byte.
  Result<std::string> get_path(std::string_view key) const {
    auto s = get<std::string>(key);
    if (s && s->find('\0') != std::string::npos) return fail(Error(std::string(kNulInPath)).prefixed(where(key)));
    return s;
  }

  template <class T>
  Result<std::optional<T>> get_opt(std::string_view key) const {
    const json::Value* v = json::member(object_, key);
    if (!v || v->is_null()) return std::optional<T>();
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(r.error().prefixed(where(key)));
    return std::optional<T>(std::move(out));
  }

 private:
  // What an argument's failure is prefixed with: "invalid args `{}` for command `{}`: {cause}".
  std::string where(std::string_view key) const {
    return fmt::format("invalid args `{}` for command `{}`", key, command_);
  }

  std::string_view command_;
  const json::Value& object_;
};

}  // namespace velmora::commands
