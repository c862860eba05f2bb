// Full Unicode case mapping (root locale) for the texts packages carry: asset formats are
// lower-cased in member names. A mapping may change the length ("İ" becomes "i̇"). Input
// is UTF-8; ill-formed sequences map to U+FFFD, so a member name is always well formed.
#pragma once

#include <string>
#include <string_view>

namespace velmora::package {

std::string to_lower(std::string_view utf8);

}  // namespace velmora::package
