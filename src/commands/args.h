// Reading a command's arguments from the request's top-level JSON object.
//
// Failures read "invalid args `{key}` for command `{command}`: {cause}", the cause being
// "command {command} missing required key {key}" or the value reader's message. An optional
// argument that is absent or null is not given. Callers read arguments in the order of the
// command's parameters, so the first failing one decides the text.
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

class Args {
 public:
  Args(std::string_view command, const json::Value& object) : command_(command), object_(object) {}

  std::string_view command() const { return command_; }

  template <class T>
  Result<T> get(std::string_view key) const {
    const json::Value* v = json::member(object_, key);
    if (!v) return fail(wrap(key, fmt::format("command {} missing required key {}", command_, key)));
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(wrap(key, r.error().text()));
    return out;
  }

  template <class T>
  Result<std::optional<T>> get_opt(std::string_view key) const {
    const json::Value* v = json::member(object_, key);
    if (!v || v->is_null()) return std::optional<T>();
    T out{};
    if (auto r = read_value(*v, out); !r) return fail(wrap(key, r.error().text()));
    return std::optional<T>(std::move(out));
  }

 private:
  std::string wrap(std::string_view key, std::string_view cause) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
  }

  std::string_view command_;
  const json::Value& object_;
};

}  // namespace velmora::commands
