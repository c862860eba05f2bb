// Writing the package documents: objects put together here are sorted maps, so every level
// comes out in ascending key order.
#include "package/format.h"

#include <fmt/format.h>

#include <ctime>

#include "json/json.h"
#include "package/case_map.h"
#include "package/identity.h"

namespace velmora::package {
namespace {

// Builds the text of each package document from sorted JSON values, so every object comes out with
// its keys in ascending order whatever order they are listed in here. The client, colour and
// asset-list writers take the in-memory rows (ClientDoc, GroupDoc, AssetItem), and each optional
// that is empty is written as null rather than left out. The manifest carries the client's
// identity, the fixed constants from identity.h and empty counts and files. Time stamps come from
// rfc3339. No call keeps state for another.
json::Sorted opt(const std::optional<std::string>& s) { return s ? json::Sorted(*s) : json::Sorted(nullptr); }

json::Sorted triple(const std::array<int64_t, 3>& v) { return json::Sorted::array({v[0], v[1], v[2]}); }

}  // namespace

TimePoint system_now() { return std::chrono::system_clock::now(); }

std::string rfc3339(TimePoint t) {
  // Flooring rather than truncating toward zero keeps a time before the epoch in its own second:
  // -0.5 s becomes -1 s.
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  // gmtime_r gives UTC to match the trailing "Z"; tm_year counts from 1900 and tm_mon from 0,
  // hence the offsets below.
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string asset_member_name(std::string_view plural, std::string_view id, std::string_view format) {
  // Only the format is lower-cased: plural "logos", id "Main" and format "SVG" give
  // "assets/logos/Main.svg".
  return fmt::format("assets/{}/{}.{}", plural, id, to_lower(format));
}

std::string client_document(const ClientDoc& c, std::string_view created_at, std::string_view updated_at) {
  json::Sorted doc = {
      {"brandColor", opt(c.brand_color)},
      {"category", opt(c.category)},
      {"createdAt", created_at},
      {"id", c.id},
      {"name", c.name},
      {"notes", opt(c.notes)},
      {"schema", 1},
      {"shortName", c.short_name},
      {"slug", c.slug},
      {"status", c.status},
      {"updatedAt", updated_at},
  };
  return json::pretty_sorted(doc);
}

std::string colors_document(const std::vector<GroupDoc>& groups) {
  json::Sorted list = json::Sorted::array();
  for (const auto& g : groups) {
    json::Sorted colors = json::Sorted::array();
    // Colours and groups carry no sort field: their place in the array is their position.
    for (const auto& c : g.colors)
      colors.push_back(
          {{"hex", c.hex}, {"hsl", triple(c.hsl)}, {"id", c.id}, {"name", c.name}, {"rgb", triple(c.rgb)}});
    list.push_back({{"colors", std::move(colors)}, {"id", g.id}, {"kind", g.kind}, {"name", g.name}});
  }
  return json::pretty_sorted(json::Sorted{{"groups", std::move(list)}, {"schema", 1}});
}

std::string asset_list_document(std::string_view plural, const std::vector<AssetItem>& items) {
  json::Sorted list = json::Sorted::array();
  for (const auto& a : items)
    list.push_back({{"bytes", a.bytes},
                    {"file", a.file},
                    {"format", a.format},
                    {"id", a.id},
                    {"kind", opt(a.sub_kind)},
                    {"name", a.name}});
  json::Sorted doc = json::Sorted::object();
  // The list sits under the plural key ("logos", "fonts", "icons"), beside "schema".
  doc[std::string(plural)] = std::move(list);
  doc["schema"] = 1;
  return json::pretty_sorted(doc);
}

std::string manifest_document(const ClientDoc& c, std::string_view created_at) {
  json::Sorted doc = {
      {"client", {{"id", c.id}, {"name", c.name}, {"shortName", c.short_name}}},
      {"counts", json::Sorted::object()},
      {"createdAt", created_at},
      {"createdBy", {{"app", kAppName}, {"appVersion", kAppVersion}, {"platform", kPlatform}}},
      {"files", json::Sorted::array()},
      {"format", kFormat},
      {"formatVersion", kFormatVersion},
      {"integrity", {{"algorithm", "sha256"}}},
      {"sdk", kSdk},
  };
  return json::pretty_sorted(doc);
}

}  // namespace velmora::package
