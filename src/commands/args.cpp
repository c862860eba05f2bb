// Reading command arguments: the value readers and the lookups behind Args.
#include "commands/args.h"

#include <fmt/format.h>

#include "json/json.h"

namespace velmora::commands {

// Each overload hands the value to the matching json reader. The json::Value overload copies the
// value and never fails.
Result<void> read_value(const json::Value& v, std::string& out) { return json::text(out)(v); }
Result<void> read_value(const json::Value& v, bool& out) { return json::boolean(out)(v); }
Result<void> read_value(const json::Value& v, int64_t& out) { return json::int64(out)(v); }
Result<void> read_value(const json::Value& v, uint32_t& out) { return json::uint32(out)(v); }
Result<void> read_value(const json::Value& v, json::Value& out) {
  out = v;
  return {};
}

// The reader keeps references to out and field, so both must outlive it. out is only written on
// success: "a\0b" fails with "`field`: a path may not hold a NUL byte" and leaves out unchanged.
json::FieldReader path_text(std::string& out, std::string_view field) {
  return [&out, field](const json::Value& v) -> Result<void> {
    std::string s;
    if (auto r = json::text(s)(v); !r) return r;
    if (s.find('\0') != std::string::npos) return fail(fmt::format("`{}`: {}", field, kNulInPath));
    out = std::move(s);
    return {};
  };
}

// A missing or wrongly typed key fails exactly as in get. A text holding a NUL byte gets the same
// where(key) prefix as any other argument failure.
Result<std::string> Args::get_path(std::string_view key) const {
  auto s = get<std::string>(key);
  if (s && s->find('\0') != std::string::npos) return fail(Error(std::string(kNulInPath)).prefixed(where(key)));
  return s;
}

const json::Value* Args::find(std::string_view key) const { return json::member(object_, key); }

// Returns nullptr for a null value as well, which is how get_opt treats "key": null as not given.
const json::Value* Args::find_given(std::string_view key) const {
  const json::Value* v = json::member(object_, key);
  return v && !v->is_null() ? v : nullptr;
}

Error Args::missing(std::string_view key) const {
  return Error(fmt::format("command {} missing required key {}", command_, key)).prefixed(where(key));
}

std::string Args::where(std::string_view key) const {
  return fmt::format("invalid args `{}` for command `{}`", key, command_);
}

}  // namespace velmora::commands
