// Text rules shared by the library commands: client slugs, and what an asset's name and
// format are when taken from its source file.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

namespace velmora::commands {

// Lower-cases by the full Unicode mapping, turns every code point that is not an ASCII
// letter or digit into "-", then joins the non-empty pieces between dashes with one "-".
// The result holds only a-z, 0-9 and single inner dashes; it may be empty.
std::string slugify(std::string_view name);

// The first of base, base-2, base-3, ... that no client has ("client" for an empty base).
// Runs on the locked connection it is given. When the test query cannot run, the current
// candidate is returned and the unique constraint has the last word at insert time.
std::string unique_slug(sqlite3* conn, std::string_view base);

// The last component of a path as sent: trailing "/" and "." components are ignored, and a
// path ending in ".." or made of separators only has none.
std::optional<std::string_view> last_component(std::string_view path);

// An asset's format label: the text after the last dot of the path's last component,
// upper-cased by the full Unicode mapping ("" for a name ending in a dot); "BIN" when the
// name has no dot, only a leading one, or the extension is not valid UTF-8.
std::string asset_format(std::string_view source_path);

// An asset's name: the given name as sent, else the path's last component when it is valid
// UTF-8, else "unbenannt".
std::string asset_name(const std::optional<std::string>& given, std::string_view source_path);

}  // namespace velmora::commands
