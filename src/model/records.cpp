// JSON forms of the result records, field by field in declaration order.
#include "model/records.h"

#include "json/json.h"
#include "json/text_writer.h"

namespace velmora::model {
namespace {

// An absent value becomes JSON null and a present one becomes a string.
json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

template <class T>
json::Value list_value(const std::vector<T>& list) {
  json::Value out = json::Value::array();
  // Each element is converted by the to_value overload for its type, in list order, so an empty
  // list gives an empty array.
  for (const auto& item : list) out.push_back(to_value(item));
  return out;
}

}  // namespace

void append_json(std::string& out, const Client& c) {
  // Each key text carries its own leading brace or comma and its colon, so the calls below must
  // keep the declaration order and the first call must open the object.
  auto field = [&](const char* key_and_colon, const std::string& v) {
    out += key_and_colon;
    json::append_string(out, v);
  };
  auto opt_field = [&](const char* key_and_colon, const std::optional<std::string>& v) {
    out += key_and_colon;
    json::append_optional(out, v);
  };
  field("{\"id\":", c.id);
  field(",\"name\":", c.name);
  field(",\"short_name\":", c.short_name);
  field(",\"slug\":", c.slug);
  opt_field(",\"category\":", c.category);
  field(",\"status\":", c.status);
  opt_field(",\"brand_color\":", c.brand_color);
  // Booleans are written as literal text, so they need no escaping.
  out += c.favorite ? ",\"favorite\":true" : ",\"favorite\":false";
  out += c.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
  opt_field(",\"notes\":", c.notes);
  out += ",\"tags\":[";
  // A comma goes before every tag but the first, so a client with no tags gives [].
  for (size_t i = 0; i < c.tags.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, c.tags[i]);
  }
  out += "],\"asset_count\":";
  // std::to_string writes the integer in plain decimal, with a minus sign when it is negative.
  out += std::to_string(c.asset_count);
  field(",\"created_at\":", c.created_at);
  field(",\"updated_at\":", c.updated_at);
  out += '}';
}

std::string to_json(const std::vector<Client>& list) {
  std::string out = "[";
  // Allows about 320 bytes per client as a capacity hint only; the string still grows past it.
  out.reserve(list.size() * 320);
  for (const auto& c : list) {
    // out holds only "[" until the first client is written, so every later client gets a leading
    // comma, and an empty list gives [].
    if (out.size() > 1) out += ',';
    append_json(out, c);
  }
  out += ']';
  return out;
}

std::string to_json(const Client& c) {
  std::string out;
  append_json(out, c);
  return out;
}

// An absent client is written as the literal null.
std::string to_json(const std::optional<Client>& c) { return c ? to_json(*c) : std::string("null"); }

json::Value to_value(const Asset& a) {
  json::Value o = json::Value::object();
  // Keys are set in the record's declaration order.
  o["id"] = a.id;
  o["client_id"] = a.client_id;
  o["kind"] = a.kind;
  o["sub_kind"] = opt(a.sub_kind);
  o["name"] = a.name;
  o["format"] = a.format;
  o["sha256"] = a.sha256;
  o["bytes"] = a.bytes;
  o["thumb_url"] = opt(a.thumb_url);
  o["preview_url"] = opt(a.preview_url);
  o["favorite"] = a.favorite;
  return o;
}

json::Value to_value(const Color& c) {
  json::Value o = json::Value::object();
  o["id"] = c.id;
  o["name"] = c.name;
  o["hex"] = c.hex;
  // Three numbers, so {255, 0, 0} gives [255,0,0].
  o["rgb"] = json::Value::array({c.rgb[0], c.rgb[1], c.rgb[2]});
  o["hsl"] = json::Value::array({c.hsl[0], c.hsl[1], c.hsl[2]});
  o["notes"] = opt(c.notes);
  return o;
}

json::Value to_value(const ColorGroup& g) {
  json::Value o = json::Value::object();
  o["id"] = g.id;
  o["name"] = g.name;
  o["kind"] = g.kind;
  // Each colour nests as the object that to_value(Color) builds.
  o["colors"] = list_value(g.colors);
  return o;
}

json::Value to_value(const SearchHit& h) {
  json::Value o = json::Value::object();
  o["kind"] = h.kind;
  o["id"] = h.id;
  o["label"] = h.label;
  o["sub"] = opt(h.sub);
  o["client_id"] = opt(h.client_id);
  o["swatch"] = opt(h.swatch);
  return o;
}

json::Value to_value(const LibraryInfo& i) {
  json::Value o = json::Value::object();
  o["path"] = i.path;
  o["client_count"] = i.client_count;
  o["asset_count"] = i.asset_count;
  o["bytes_used"] = i.bytes_used;
  o["sdk"] = i.sdk;
  o["format_version"] = i.format_version;
  o["app_version"] = i.app_version;
  return o;
}

// These records go through a Value and compact, unlike Client, which is written directly.
std::string to_json(const Asset& a) { return json::compact(to_value(a)); }
std::string to_json(const Color& c) { return json::compact(to_value(c)); }
std::string to_json(const ColorGroup& g) { return json::compact(to_value(g)); }
std::string to_json(const SearchHit& h) { return json::compact(to_value(h)); }
std::string to_json(const LibraryInfo& i) { return json::compact(to_value(i)); }
// A list becomes an array of its records' objects.
std::string to_json(const std::vector<Asset>& list) { return json::compact(list_value(list)); }
std::string to_json(const std::vector<ColorGroup>& list) { return json::compact(list_value(list)); }
std::string to_json(const std::vector<SearchHit>& list) { return json::compact(list_value(list)); }

}  // namespace velmora::model
