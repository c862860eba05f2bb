// The one statement that stores a palette colour. color_create and the package import
// both write their colour rows through insert_color, so the two cannot drift apart.
//
// The row is stored as given: the caller has checked the colour text, and the six
// integer components are bound as they are (an imported package may bring values outside
// their usual ranges).
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace velmora::db {

struct ColorRow {
  std::string_view id, group_id, name, hex;
  std::array<int64_t, 3> rgb{}, hsl{};
  int64_t sort = 0;
};

// Inserts one row into `colors` (cmyk, pantone and notes stay NULL). Errors: the
// database's message, for the caller to put its own prefix in front of.
Result<void> insert_color(sqlite3* conn, const ColorRow& row);

}  // namespace velmora::db
