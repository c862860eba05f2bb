// Colour value arithmetic.
#include "model/color_values.h"

#include <cmath>

#include "base/unicode.h"

namespace velmora::model {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Gives -1 for anything but a hexadecimal digit; hex_to_rgb takes that as a field that does not
// parse.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds halves away from zero and saturates into 0..65535.
uint16_t round_u16(double v) {
  double r = std::round(v);
  if (!(r > 0.0)) return 0;  // also NaN
  if (r > 65535.0) return 65535;
  return static_cast<uint16_t>(r);
}

}  // namespace

std::string expand_short_hex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  // Characters, not bytes: a multi-byte character is doubled whole.
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    // The bytes from start to where i now stands form one character, which is appended twice
    // below.
    unicode::next_code_point(text, i);
    out.append(text.substr(start, i - start));
    out.append(text.substr(start, i - start));
  }
  return out;
}

std::optional<std::string> normalize_hex(std::string_view text) {
  std::string_view s = unicode::trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  std::string digits;
  // Sizes count bytes, so a non-ASCII character can pass this test and is rejected only by the
  // digit check below.
  if (s.size() == 3)
    digits = expand_short_hex(s);
  else if (s.size() == 6)
    digits = std::string(s);
  else
    return std::nullopt;
  for (char& c : digits) {
    if (!is_hex_digit(c)) return std::nullopt;
    // Upper-cases in place: " #fa0 " becomes "#FFAA00".
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return "#" + digits;
}

std::array<uint8_t, 3> hex_to_rgb(std::string_view hex) {
  while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  std::array<uint8_t, 3> rgb{};
  for (size_t k = 0; k < 3; ++k) {
    size_t at = 2 * k;
    // A text shorter than six digits leaves the later fields at 0: "#12" gives {18, 0, 0}.
    if (at + 2 > hex.size()) continue;
    int hi = hex_value(hex[at]), lo = hex_value(hex[at + 1]);
    if (hi >= 0 && lo >= 0) rgb[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return rgb;
}

std::array<uint16_t, 3> rgb_to_hsl(uint8_t r8, uint8_t g8, uint8_t b8) {
  const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
  const double max = std::max(std::max(r, g), b);
  const double min = std::min(std::min(r, g), b);
  double l = (max + min) * 0.5;
  double h = 0.0, s = 0.0;
  if (max != min) {
    const double d = max - min;
    // When lightness is above half it divides by 2 - max - min, otherwise by max + min, which
    // keeps saturation within 0..1.
    s = l > 0.5 ? d / ((2.0 - max) - min) : d / (max + min);
    // The hue sector follows the largest channel; adding 6 keeps red's sector from going negative.
    if (max == r)
      h = (g - b) / d + (g < b ? 6.0 : 0.0);
    else if (max == g)
      h = (b - r) / d + 2.0;
    else
      h = (r - g) / d + 4.0;
    h = (h / 6.0) * 360.0;
    s = s * 100.0;
  }
  l = l * 100.0;
  // Pure red (255, 0, 0) gives l 0.5, s 1 and h 0, so {0, 100, 50}; a hue that rounds to 360 wraps
  // to 0.
  return {static_cast<uint16_t>(round_u16(h) % 360), round_u16(s), round_u16(l)};
}

}  // namespace velmora::model
