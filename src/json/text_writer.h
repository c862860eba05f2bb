// Appending compact JSON text directly, for results written often enough that building a
// Value first would dominate their cost (the search palette asks on every key stroke).
//
// The output is byte for byte what `compact` writes for the same value: strings escape the
// quotation mark, the backslash, \b \t \n \f \r and other characters below U+0020 as
// \u00xx; everything else, non-ASCII included, is copied as UTF-8. Text that is not valid
// UTF-8 is handed to `compact` itself, so its replacement rules stay the only ones.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::json {

void append_string(std::string& out, std::string_view text);
void append_optional(std::string& out, const std::optional<std::string>& text);  // null when absent

}  // namespace velmora::json
