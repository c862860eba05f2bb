// The result records the library commands hand to the interface and the bridge.
//
// Each record is written as compact JSON with every field in declaration order, absent
// values as null and empty lists as []. Writing cannot fail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.h"

namespace velmora::model {

struct Client {
  std::string id;
  std::string name;
  std::string short_name;
  std::string slug;
  std::optional<std::string> category;
  std::string status;
  std::optional<std::string> brand_color;
  bool favorite = false;
  bool pinned = false;
  std::optional<std::string> notes;
  std::vector<std::string> tags;
  int64_t asset_count = 0;
  std::string created_at;
  std::string updated_at;
};

struct Asset {
  std::string id;
  std::string client_id;
  std::string kind;
  std::optional<std::string> sub_kind;
  std::string name;
  std::string format;
  std::string sha256;
  int64_t bytes = 0;
  std::optional<std::string> thumb_url;
  std::optional<std::string> preview_url;
  bool favorite = false;
};

struct Color {
  std::string id;
  std::string name;
  std::string hex;
  std::array<uint8_t, 3> rgb{};
  std::array<uint16_t, 3> hsl{};
  std::optional<std::string> notes;
};

struct ColorGroup {
  std::string id;
  std::string name;
  std::string kind;
  std::vector<Color> colors;
};

struct SearchHit {
  std::string kind;
  std::string id;
  std::string label;
  std::optional<std::string> sub;
  std::optional<std::string> client_id;
  std::optional<std::string> swatch;
};

struct LibraryInfo {
  std::string path;
  int64_t client_count = 0;
  int64_t asset_count = 0;
  int64_t bytes_used = 0;
  std::string sdk;
  uint32_t format_version = 0;
  std::string app_version;
};

// Declared-order JSON objects of the records (json/json.h makes them usable).
json::Value to_value(const Asset& a);
json::Value to_value(const Color& c);
json::Value to_value(const ColorGroup& g);
json::Value to_value(const SearchHit& h);
json::Value to_value(const LibraryInfo& i);

// The compact JSON text of a record or a list of records.
std::string to_json(const Asset& a);
std::string to_json(const Color& c);
std::string to_json(const ColorGroup& g);
std::string to_json(const SearchHit& h);
std::string to_json(const LibraryInfo& i);
std::string to_json(const std::vector<Asset>& list);
std::string to_json(const std::vector<ColorGroup>& list);
std::string to_json(const std::vector<SearchHit>& list);

// A client's JSON text, written directly rather than through a Value: clients_list writes
// every client of the library at once, and building a Value per client would cost more
// than reading them. Byte for byte what `compact` writes for the same fields.
void append_json(std::string& out, const Client& c);
std::string to_json(const Client& c);
std::string to_json(const std::vector<Client>& list);
std::string to_json(const std::optional<Client>& c);

}  // namespace velmora::model
