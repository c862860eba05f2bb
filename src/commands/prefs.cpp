// theme_get and theme_set: the page's appearance in prefs.json.
//
// The file holds one JSON value, as a rule an object with `theme` and `accent`; other keys
// survive a rewrite. It is written two-space indented with sorted keys and no final newline,
// through a temporary file, so it is never seen half written. A file that cannot be read or
// parsed is reported and never overwritten.

#include "commands/handlers.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

Result<std::filesystem::path> prefs_path(const Context& ctx) {
  auto dir = storage::ensure_library_dir(ctx.paths);
  if (!dir) return fail(dir.error());
  return *dir / "prefs.json";
}

Result<json::Sorted> read_prefs(const std::filesystem::path& p) {
  auto text = platform::read_file(p);
  if (!text) return fail(text.error());
  auto value = json::parse(*text);
  if (!value) return fail(value.error());
  return json::to_sorted(*value);
}

}  // namespace

Result<std::string> theme_get(Context& ctx, const Args&) {
  auto path = prefs_path(ctx);
  if (!path) return fail(path.error());
  if (!platform::reachable(*path)) return json::compact(json::Sorted{{"accent", "lavender"}, {"theme", "auto"}});
  auto prefs = read_prefs(*path);
  if (!prefs) return fail(prefs.error());
  return json::compact(*prefs);
}

Result<std::string> theme_set(Context& ctx, const Args& args) {
  auto theme = args.get_opt<std::string>("theme");
  if (!theme) return fail(theme.error());
  auto accent = args.get_opt<std::string>("accent");
  if (!accent) return fail(accent.error());

  auto path = prefs_path(ctx);
  if (!path) return fail(path.error());
  json::Sorted prefs = json::Sorted::object();
  if (platform::reachable(*path)) {
    auto read = read_prefs(*path);
    if (!read) return fail(read.error());
    prefs = std::move(*read);
  }
  if (prefs.is_null()) prefs = json::Sorted::object();
  if ((*theme || *accent) && !prefs.is_object())
    return fail(path->string() + " does not hold a JSON object; preferences left unchanged");
  if (*theme) prefs["theme"] = **theme;
  if (*accent) prefs["accent"] = **accent;

  if (auto r = platform::replace_file(*path, json::pretty_sorted(prefs)); !r) return fail(r.error());
  return std::string("null");
}

}  // namespace velmora::commands
