// theme_get and theme_set: the page's appearance in prefs.json.
//
// The file holds one JSON value, as a rule an object with `theme` and `accent`; other keys
// survive a rewrite. It is written two-space indented with sorted keys and no final newline,
// through a temporary file, so it is never seen half written. A file that cannot be read or
// parsed is reported and never overwritten. A link standing at the name is not the file:
// it is never read through, counts as no file, and the next save replaces the link itself
// (its target stays as it was).

#include <fcntl.h>
#include <sys/stat.h>

#include "commands/handlers.h"
#include "json/json.h"
#include "platform/file_io.h"
#include "storage/storage.h"

namespace velmora::commands {
namespace {

Result<std::filesystem::path> prefs_path(const Context& ctx) {
  auto dir = storage::ensure_library_dir(ctx.paths);
  if (!dir) return fail(dir.error());
  return *dir / "prefs.json";
}

// The file's value; none when no file stands at the name (nothing, or a link). Opened
// without following a link and without waiting on a pipe planted there.
Result<std::optional<json::Sorted>> read_prefs(const std::filesystem::path& p) {
  auto st = platform::lstat_of(p);
  if (!st || S_ISLNK(st->st_mode)) return std::optional<json::Sorted>();
  auto fd = platform::open_file(p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  std::string text;
  char buf[16 * 1024];
  for (;;) {
    auto n = platform::read_some(fd->get(), buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    text.append(buf, *n);
  }
  auto value = json::parse(text);
  if (!value) return fail(value.error());
  return std::optional<json::Sorted>(json::to_sorted(*value));
}

}  // namespace

Result<std::string> theme_get(Context& ctx, const Args&) {
  auto path = prefs_path(ctx);
  if (!path) return fail(path.error());
  auto prefs = read_prefs(*path);
  if (!prefs) return fail(prefs.error());
  if (!*prefs) return json::compact(json::Sorted{{"accent", "lavender"}, {"theme", "auto"}});
  return json::compact(**prefs);
}

Result<std::string> theme_set(Context& ctx, const Args& args) {
  auto theme = args.get_opt<std::string>("theme");
  if (!theme) return fail(theme.error());
  auto accent = args.get_opt<std::string>("accent");
  if (!accent) return fail(accent.error());

  auto path = prefs_path(ctx);
  if (!path) return fail(path.error());
  auto read = read_prefs(*path);
  if (!read) return fail(read.error());
  json::Sorted prefs = *read ? std::move(**read) : json::Sorted::object();
  if (prefs.is_null()) prefs = json::Sorted::object();
  if ((*theme || *accent) && !prefs.is_object())
    return fail(path->string() + " does not hold a JSON object; preferences left unchanged");
  if (*theme) prefs["theme"] = **theme;
  if (*accent) prefs["accent"] = **accent;

  if (auto r = platform::replace_file(*path, json::pretty_sorted(prefs)); !r) return fail(r.error());
  return std::string("null");
}

}  // namespace velmora::commands
