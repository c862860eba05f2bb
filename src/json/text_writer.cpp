// Direct compact JSON text for strings.
#include "json/text_writer.h"

#include "base/unicode.h"
#include "json/json.h"

namespace velmora::json {

void append_string(std::string& out, std::string_view text) {
  // The loop below copies every byte from 0x20 up unchanged, which matches what compact writes
  // only when the text is valid UTF-8.
  if (!unicode::valid_utf8(text)) {
    out += compact(Value(std::string(text)));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t plain = 0;  // start of the run of bytes copied unchanged
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Every byte of a multi-byte character is 0x80 or above, so it stays in the unchanged run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the run that ends before this byte; plain then points just past it.
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_string(out, *text);
  else
    out += "null";
}

}  // namespace velmora::json
