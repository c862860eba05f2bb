// JSON forms of the result records, field by field in declaration order.
#include "model/records.h"

namespace velmora::model {
namespace {

json::Value opt(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

json::Value to_value(const Client& c) {
  json::Value o = json::Value::object();
  o["id"] = c.id;
  o["name"] = c.name;
  o["short_name"] = c.short_name;
  o["slug"] = c.slug;
  o["category"] = opt(c.category);
  o["status"] = c.status;
  o["brand_color"] = opt(c.brand_color);
  o["favorite"] = c.favorite;
  o["pinned"] = c.pinned;
  o["notes"] = opt(c.notes);
  o["tags"] = json::Value::array();
  for (const auto& t : c.tags) o["tags"].push_back(t);
  o["asset_count"] = c.asset_count;
  o["created_at"] = c.created_at;
  o["updated_at"] = c.updated_at;
  return o;
}

json::Value to_value(const Asset& a) {
  json::Value o = json::Value::object();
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
  o["colors"] = to_value(g.colors);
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

}  // namespace velmora::model
