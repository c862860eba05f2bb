// How import reads the package documents client.json, colors.json and the three asset
// lists. Unlike the manifest these are read leniently: a value counts only when it has
// the expected JSON type, and anything else is treated like an absent key and takes its
// default. Nothing here fails except the three required client keys.
//
// Positions (`sort`) are array indexes, so a skipped element still advances the position
// of those after it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace velmora::package {

// The client row. Fails with "client.id missing", "client.name missing" or
// "client.shortName missing", checked in that order; a document that is not an object
// lacks all three.
struct ClientValues {
  std::string id, name, short_name;
  std::string slug = "imported";
  std::optional<std::string> category;
  std::string status = "active";
  std::optional<std::string> brand_color, notes;
};
Result<ClientValues> read_client_values(const json::Value& doc);

struct ColorValues {
  std::string id, name, hex;  // hex upper-cased, "#000000" when absent
  std::array<int64_t, 3> rgb{}, hsl{};
  int64_t sort = 0;
};

struct GroupValues {
  std::string id, name, kind;  // kind "custom" when absent
  int64_t sort = 0;
  std::vector<ColorValues> colors;  // those with a non-empty id
};

// The groups under `groups` whose id is non-empty.
std::vector<GroupValues> read_groups(const json::Value& doc);

struct AssetValues {
  std::string id, name, format, file;  // format "BIN" when absent
  std::optional<std::string> sub_kind;
  std::string metadata_json;  // compact {background, family, foreground, notes, style, weight}
  int64_t sort = 0;
};

// The items under `list_key` whose id and file are non-empty.
std::vector<AssetValues> read_asset_items(const json::Value& doc, std::string_view list_key);

}  // namespace velmora::package
