// Lenient readers of the documents import uses.
#include "package/documents.h"

#include <limits>

#include "package/case_map.h"

namespace velmora::package {
namespace {

using json::Value;

// The string under `key`, if the member exists and is a string (the last one of a key
// given twice).
std::optional<std::string> string_at(const Value& obj, std::string_view key) {
  const Value* v = json::member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::string string_or(const Value& obj, std::string_view key, std::string fallback) {
  auto s = string_at(obj, key);
  return s ? std::move(*s) : std::move(fallback);
}

// The array under `key`, or nullptr when absent or not an array.
const Value* array_at(const Value& obj, std::string_view key) {
  const Value* v = json::member(obj, key);
  return v && v->is_array() ? v : nullptr;
}

// An integer component: anything but a whole number within int64 gives 0.
int64_t component(const Value& v) {
  if (v.is_number_unsigned())
    return v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? static_cast<int64_t>(v.get<uint64_t>())
               : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  return 0;
}

std::array<int64_t, 3> triple(const Value& obj, std::string_view key) {
  std::array<int64_t, 3> out{};
  if (const Value* a = array_at(obj, key))
    for (size_t i = 0; i < 3 && i < a->size(); ++i) out[i] = component((*a)[i]);
  return out;
}

std::string metadata_json(const Value& item) {
  static constexpr std::string_view kKeys[] = {"background", "family", "foreground", "notes", "style", "weight"};
  json::Sorted meta = json::Sorted::object();
  for (std::string_view key : kKeys) {
    const Value* v = json::member(item, key);
    meta[std::string(key)] = v ? json::to_sorted(*v) : json::Sorted(nullptr);
  }
  return json::compact(meta);
}

}  // namespace

Result<ClientValues> read_client_values(const Value& doc) {
  ClientValues c;
  auto id = string_at(doc, "id");
  if (!id) return fail("client.id missing");
  auto name = string_at(doc, "name");
  if (!name) return fail("client.name missing");
  auto short_name = string_at(doc, "shortName");
  if (!short_name) return fail("client.shortName missing");
  c.id = std::move(*id);
  c.name = std::move(*name);
  c.short_name = std::move(*short_name);
  c.slug = string_or(doc, "slug", "imported");
  c.category = string_at(doc, "category");
  c.status = string_or(doc, "status", "active");
  c.brand_color = string_at(doc, "brandColor");
  c.notes = string_at(doc, "notes");
  return c;
}

std::vector<GroupValues> read_groups(const Value& doc) {
  std::vector<GroupValues> out;
  const Value* groups = array_at(doc, "groups");
  if (!groups) return out;
  for (size_t p = 0; p < groups->size(); ++p) {
    const Value& g = (*groups)[p];
    GroupValues group{
        string_or(g, "id", ""), string_or(g, "name", ""), string_or(g, "kind", "custom"), static_cast<int64_t>(p), {}};
    if (group.id.empty()) continue;
    if (const Value* colors = array_at(g, "colors")) {
      for (size_t q = 0; q < colors->size(); ++q) {
        const Value& c = (*colors)[q];
        ColorValues color{string_or(c, "id", ""), string_or(c, "name", ""), to_upper(string_or(c, "hex", "#000000")),
                          triple(c, "rgb"),       triple(c, "hsl"),         static_cast<int64_t>(q)};
        if (!color.id.empty()) group.colors.push_back(std::move(color));
      }
    }
    out.push_back(std::move(group));
  }
  return out;
}

std::vector<AssetValues> read_asset_items(const Value& doc, std::string_view list_key) {
  std::vector<AssetValues> out;
  const Value* items = array_at(doc, list_key);
  if (!items) return out;
  for (size_t p = 0; p < items->size(); ++p) {
    const Value& item = (*items)[p];
    AssetValues a{string_or(item, "id", ""),   string_or(item, "name", ""), string_or(item, "format", "BIN"),
                  string_or(item, "file", ""), string_at(item, "kind"),     {},
                  static_cast<int64_t>(p)};
    if (a.id.empty() || a.file.empty()) continue;
    a.metadata_json = metadata_json(item);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace velmora::package
