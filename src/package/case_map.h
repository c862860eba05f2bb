// Full Unicode case mapping (root locale) for the texts packages carry: colour values are
// upper-cased on import, asset formats lower-cased in member names. A mapping may change
// the length ("ß" becomes "SS"). Input is UTF-8; ill-formed sequences map to U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velmora::package {

std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

}  // namespace velmora::package
