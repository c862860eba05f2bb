// The documents and member names of a brand package as our writer makes them.
//
// A package holds, in this order: client.json, colors.json, the logo files, logos.json,
// the font files, fonts.json, the icon files, icons.json and last manifest.json. Every
// document is one JSON object, two-space indented, keys in ascending byte order at every
// level, no final newline, and carries "schema": 1 (the manifest excepted). Time stamps are
// RFC 3339 UTC to the second ("2024-05-01T09:30:00Z").
//
// The writer's manifest always has "counts": {} and "files": [], so the per-file checks of
// the reader never run on its packages.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::package {

using TimePoint = std::chrono::system_clock::time_point;
// Where the writer reads the time; tests give a fixed sequence.
using Clock = std::function<TimePoint()>;
TimePoint system_now();

// "YYYY-MM-DDTHH:MM:SSZ", the fraction of a second dropped.
std::string rfc3339(TimePoint t);

// The client row as client.json and the manifest carry it.
struct ClientDoc {
  std::string id, name, short_name, slug;
  std::optional<std::string> category;
  std::string status;
  std::optional<std::string> brand_color, notes;
};

struct ColorDoc {
  std::string id, name, hex;
  std::array<int64_t, 3> rgb{}, hsl{};  // as stored: no narrowing, no range check
};

struct GroupDoc {
  std::string id, name, kind;
  std::vector<ColorDoc> colors;
};

struct AssetItem {
  std::string id;
  std::optional<std::string> sub_kind;
  std::string name, format;
  int64_t bytes = 0;
  std::string file;  // the member name, also when the member was not written
};

// The three asset kinds in package order.
struct AssetKind {
  std::string_view kind, plural, document;
};
inline constexpr std::array<AssetKind, 3> kAssetKinds = {{
    {"logo", "logos", "logos.json"},
    {"font", "fonts", "fonts.json"},
    {"icon", "icons", "icons.json"},
}};

// "assets/{plural}/{id}.{format in lower case}"; id and format otherwise unchanged.
std::string asset_member_name(std::string_view plural, std::string_view id, std::string_view format);

std::string client_document(const ClientDoc& c, std::string_view created_at, std::string_view updated_at);
std::string colors_document(const std::vector<GroupDoc>& groups);
std::string asset_list_document(std::string_view plural, const std::vector<AssetItem>& items);
std::string manifest_document(const ClientDoc& c, std::string_view created_at);

}  // namespace velmora::package
