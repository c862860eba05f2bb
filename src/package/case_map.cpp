// Case mapping through ICU, with a fast path for ASCII, which is what packages hold in
// practice.
#include "package/case_map.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmora::package {
namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

template <class Ascii, class Icu>
std::string map(std::string_view s, Ascii ascii, Icu icu) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii(c);
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu(u);
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  return map(
      utf8, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; },
      [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

}  // namespace velmora::package
