// Unicode text helpers over ICU: the properties and case mappings the library names in its
// rules (White_Space, Alphabetic, Numeric, full case mapping in the root locale).
//
// Text is UTF-8. Ill-formed bytes are never dropped silently: the trimming and the case
// mappings stop at or copy them unchanged, and `lossy` replaces each maximal ill-formed
// subsequence by U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace velmora::unicode {

bool is_white_space(char32_t c);
// Alphabetic property, or a numeral (general category Nd, Nl or No).
bool is_alnum(char32_t c);

// Removes White_Space characters at both ends.
std::string_view trim(std::string_view text);

// Full case mapping (one character may become several), root locale.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

bool valid_utf8(std::string_view text);
std::string lossy(std::string_view text);

// Decodes the code point at `i` and advances `i` past it; an ill-formed sequence gives -1.
int32_t next_code_point(std::string_view text, size_t& i);

}  // namespace velmora::unicode
