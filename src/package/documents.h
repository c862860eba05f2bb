// How import reads the package documents client.json, colors.json and the three asset
// lists. Unlike the manifest these are read leniently: a value counts only when it has
// the expected JSON type, and anything else is treated like an absent key and takes its
// default. Two kinds of value are checked rather than taken as they come, since they
// reach a style or a member name later: a colour text must be a colour (the rule of a
// colour the user adds; it is stored in that rule's canonical form), and an asset's id
// and format must not be able to act as a path. A value that fails is refused, naming
// it: the package is imported as it is or not at all. The one exception is the client's
// brand colour, which the program itself stores as it is given: one that is no colour is
// left out, and the client is imported without it.
//
// Positions (`sort`) are array indexes, so a skipped element still advances the position
// of those after it.
//
// Before any document is built in memory, DeclaredItems counts what the documents declare
// without building them, so a package listing a million items is refused after reading
// a little of it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/json.h"
#include "package/format.h"

namespace velmora::package {

// The most items one package may declare: colour groups, colours, logos, fonts and icons
// of its documents and the files its manifest lists, together. A studio's largest clients
// hold a few hundred assets and colours; at this bound the import's transaction stays
// well under a second.
inline constexpr uint64_t kMaxItems = 10'000;
// The most JSON values (every number, text, list and object) its documents may hold
// together: ample for kMaxItems items with their metadata, and small enough that the
// documents in memory stay within a few tens of MiB.
inline constexpr uint64_t kMaxValues = 1'000'000;

// Counts, document by document, the elements of the lists that hold items and every value.
class DeclaredItems {
 public:
  // Adds what `text` declares in the lists at `paths` (keys from the top, "*" standing for
  // any element of a list: {"groups", "groups/*/colors"}). Stops reading at the first item
  // or value over the bound: "package: its documents declare more than 10000 items" or
  // "... hold more than 1000000 values". Text that is not JSON counts what came before
  // the fault (the reader then treats the document as absent).
  Result<void> add(std::string_view text, std::initializer_list<std::string_view> paths);

 private:
  uint64_t items_ = 0, values_ = 0;
};

// The lists a document's items stand in, for DeclaredItems::add.
inline constexpr std::string_view kManifestFiles = "files";
inline constexpr std::string_view kGroupsPath = "groups";
inline constexpr std::string_view kColorsPath = "groups/*/colors";

// The client row. Fails with "client.id missing", "client.name missing" or
// "client.shortName missing", checked in that order (a document that is not an object
// lacks all three). A brandColor that is no colour counts as absent.
struct ClientValues {
  std::string id, name, short_name;
  std::string slug = "imported";
  std::optional<std::string> category;
  std::string status = "active";
  std::optional<std::string> brand_color, notes;  // brand_color canonical ("#RRGGBB") or absent
};
Result<ClientValues> read_client_values(const json::Value& doc);

struct ColorValues {
  std::string id, name, hex;  // hex canonical ("#RRGGBB"), "#000000" when absent
  std::array<int64_t, 3> rgb{}, hsl{};
  int64_t sort = 0;
};

struct GroupValues {
  std::string id, name, kind;  // kind "custom" when absent
  int64_t sort = 0;
  std::vector<ColorValues> colors;  // those with a non-empty id
};

// The groups under `groups` whose id is non-empty. Fails with
// "color {id}: hex is not a colour: {value}" for the first colour text that is none.
Result<std::vector<GroupValues>> read_groups(const json::Value& doc);

struct AssetValues {
  std::string id, name, format, file;  // format "BIN" when absent
  std::optional<std::string> sub_kind;
  std::string metadata_json;  // compact {background, family, foreground, notes, style, weight}
  int64_t sort = 0;
};

// The items of the kind's list whose id and file are non-empty. Fails with
// "Unsafe asset id in {document}: {value}" or "Unsafe asset format in {document}:
// {value}" for the first item whose id or format could act as a path in the member
// name the package writer would give it.
Result<std::vector<AssetValues>> read_asset_items(const json::Value& doc, const AssetKind& kind);

}  // namespace velmora::package
