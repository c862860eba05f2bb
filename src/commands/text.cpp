// Slugs and asset naming.
#include "commands/text.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "db/rows.h"

namespace velmora::commands {
namespace {

// Tests a code point, not a byte. A non-ASCII letter such as "é" is therefore not kept and counts
// as a separator in slugify.
bool ascii_alnum(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Works on the lower-cased text one code point at a time and copies only the bytes of kept code
// points. For example, "Café Noir" becomes "café noir", where "é" and the space form one separator
// run, giving "caf-noir".
std::string slugify(std::string_view name) {
  std::string lower = unicode::to_lower(name);
  std::string slug;
  bool pending_dash = false;  // a run of separators seen since the last kept character
  for (size_t i = 0; i < lower.size();) {
    size_t start = i;
    int32_t c = unicode::next_code_point(lower, i);
    if (!ascii_alnum(c)) {
      pending_dash = true;
      continue;
    }
    // A dash is emitted only when a kept character follows the run and something is already in the
    // slug. Leading and trailing separators therefore leave no dash, and "--Acme!!" gives "acme".
    if (pending_dash && !slug.empty()) slug += '-';
    pending_dash = false;
    slug.append(lower, start, i - start);
  }
  return slug;
}

std::string unique_slug(sqlite3* conn, std::string_view base_slug) {
  const std::string base = base_slug.empty() ? std::string("client") : std::string(base_slug);
  std::string candidate = base;
  // Each candidate is built from the base, not from the previous candidate. If "acme" and "acme-2"
  // are taken, the third query tests "acme-3" and returns it when that slug is free.
  for (int64_t n = 2;; ++n) {
    auto taken = db::first_int64(conn, "SELECT EXISTS(SELECT 1 FROM clients WHERE slug = ?1)", {candidate});
    if (!taken || *taken == 0) return candidate;
    candidate = fmt::format("{}-{}", base, n);
  }
}

std::optional<std::string_view> last_component(std::string_view path) {
  size_t end = path.size();
  // Only '/' counts as a separator. For example, with "a/b/./" the trailing "/" is stripped, the
  // "." component is skipped by moving `end` to its start, the next "/" is stripped, and "b" is
  // returned.
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    size_t start = path.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view comp = path.substr(start, end - start);
    if (comp == ".") {
      end = start;
      continue;
    }
    if (comp == "..") return std::nullopt;
    return comp;
  }
}

std::string asset_format(std::string_view source_path) {
  auto name = last_component(source_path);
  if (!name) return "BIN";
  size_t dot = name->rfind('.');
  // The extension starts after the last dot. With "logo.svg" it is "SVG". With ".bashrc" the dot
  // sits at 0, so the answer is "BIN". With "name." the extension is empty, so "" is returned.
  if (dot == std::string_view::npos || dot == 0) return "BIN";
  std::string_view ext = name->substr(dot + 1);
  if (!unicode::valid_utf8(ext)) return "BIN";
  return unicode::to_upper(ext);
}

std::string asset_name(const std::optional<std::string>& given, std::string_view source_path) {
  // A given name is used as sent, even an empty one; the path is consulted only when the name is
  // absent.
  if (given) return *given;
  auto name = last_component(source_path);
  if (name && unicode::valid_utf8(*name)) return std::string(*name);
  return "unbenannt";
}

}  // namespace velmora::commands
