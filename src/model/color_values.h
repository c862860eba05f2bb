// Colour values of the palette: canonical hex text, its bytes, and hue/saturation/lightness.
//
// A canonical colour text is "#" and six upper-case hexadecimal digits. The HSL arithmetic
// is done in a fixed order of floating-point operations so that stored values are the same
// on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::model {

// Trims White_Space, drops every leading "#", expands three digits to six; none unless
// what remains is 3 or 6 bytes of ASCII hexadecimal digits.
std::optional<std::string> normalize_hex(std::string_view text);

// Every character written twice, in order ("abc" gives "aabbcc").
std::string expand_short_hex(std::string_view text);

// Red, green, blue of a canonical colour text; a field that does not parse gives 0.
std::array<uint8_t, 3> hex_to_rgb(std::string_view hex);

// Hue in degrees 0..359, saturation and lightness in percent 0..100.
std::array<uint16_t, 3> rgb_to_hsl(uint8_t r, uint8_t g, uint8_t b);

}  // namespace velmora::model
