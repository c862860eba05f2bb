// ICU-backed Unicode helpers.
#include "base/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace velmora::unicode {
namespace {

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// One case map per thread: a UCaseMap must not be shared between threads.
UCaseMap* root_case_map() {
  // Each thread opens its own map on its first call, and CaseMapDeleter closes it when that thread
  // ends; the open status is not checked here.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map([] {
    UErrorCode status = U_ZERO_ERROR;
    return ucasemap_open("", 0, &status);  // "" is the root locale
  }());
  return map.get();
}

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, Mapper mapper) {
  if (text.empty()) return {};
  // The first buffer is the input length plus 8 bytes, enough for a mapping that grows a little.
  // ICU reports the exact length it needs when the buffer is too small, so at most two attempts
  // are made.
  std::string out(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = mapper(root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                       static_cast<int32_t>(text.size()), &status);
    // On overflow `n` is the full output length, so the second pass gets a buffer of exactly that
    // size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    // Any other ICU failure gives back the input unchanged rather than a partly mapped string.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(text);
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alnum(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  // U_GC_N_MASK covers the general categories Nd, Nl and No, which gives the numeral half of the
  // rule.
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

int32_t next_code_point(std::string_view text, size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  // U8_NEXT works on int32_t offsets, so `i` is converted in and out. An ill-formed sequence sets
  // `c` negative and still moves past it.
  U8_NEXT(text.data(), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<size_t>(pos);
  return c;
}

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    int32_t c = next_code_point(text, next);
    // Leading trimming stops at the first ill-formed sequence, which is kept in the result.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    int32_t pos = static_cast<int32_t>(end);
    UChar32 c;
    U8_PREV(text.data(), 0, pos, c);
    // The `pos < begin` check stops the backward scan from reaching into the front already
    // trimmed. For "  ", `begin` becomes 2 and this loop never runs, so the result is empty.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c)) || static_cast<size_t>(pos) < begin) break;
    end = static_cast<size_t>(pos);
  }
  return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (next_code_point(text, i) < 0) return false;
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    // Each ill-formed sequence becomes the UTF-8 bytes of U+FFFD; well-formed characters are
    // copied byte for byte.
    if (next_code_point(text, i) < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

}  // namespace velmora::unicode
