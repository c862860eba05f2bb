// Lenient readers of the documents import uses, the two checked kinds of value, and the
// count of what the documents declare.
#include "package/documents.h"

#include <fmt/format.h>

#include <limits>

#include "model/color_values.h"
#include "package/zip/writer.h"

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

// A package's text as a message shows it: quoted, control characters escaped, and cut
// after its first 60 bytes, so that neither a long nor a hostile value garbles the text.
std::string shown(std::string_view s) {
  constexpr size_t kShown = 60;
  const bool cut = s.size() > kShown;
  if (cut) {
    size_t n = kShown;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s = s.substr(0, n);
  }
  std::string q = json::compact(Value(std::string(s)));
  if (cut) q.insert(q.size() - 1, "…");
  return q;
}

// Counts elements of the lists at the given paths, and all values, without keeping any.
class Counter final : public nlohmann::json_sax<json::Sorted> {
 public:
  Counter(std::initializer_list<std::string_view> paths, uint64_t& items, uint64_t& values)
      : paths_(paths), items_(items), values_(values) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    open_.back().key = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  // Which bound stopped the count, if one did.
  std::optional<Error> over() const { return over_; }

 private:
  struct Open {
    bool array;
    bool counted;      // a list whose elements are items
    std::string path;  // keys from the top, "*" for list elements
    std::string key;   // the current member's key, in an object
  };

  bool value() {
    if (!open_.empty() && open_.back().counted && ++items_ > kMaxItems)
      over_ = Error(fmt::format("package: its documents declare more than {} items", kMaxItems));
    else if (++values_ > kMaxValues)
      over_ = Error(fmt::format("package: its documents hold more than {} values", kMaxValues));
    return !over_;
  }
  bool open(bool array) {
    if (!value()) return false;
    std::string path;
    if (!open_.empty()) {
      const Open& parent = open_.back();
      std::string_view segment = parent.array ? std::string_view("*") : std::string_view(parent.key);
      path = parent.path.empty() ? std::string(segment) : fmt::format("{}/{}", parent.path, segment);
    }
    bool counted = false;
    if (array)
      for (std::string_view p : paths_) counted = counted || p == path;
    open_.push_back({array, counted, std::move(path), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<std::string_view> paths_;
  uint64_t& items_;
  uint64_t& values_;
  std::vector<Open> open_;
  std::optional<Error> over_;
};

// Whether the item's id and format can only ever name a file inside its kind's folder.
std::optional<Error> unsafe_name(const AssetValues& a, const AssetKind& kind) {
  const bool id_ok = zip::is_safe_segment(a.id);
  const bool format_ok = a.format.empty() || zip::is_safe_segment(a.format);
  if (id_ok && format_ok && zip::is_safe_member_name(asset_member_name(kind.plural, a.id, a.format)))
    return std::nullopt;
  // Two safe parts that together make too long a name: the longer one is at fault.
  const bool blame_id = !id_ok || (format_ok && a.id.size() >= a.format.size());
  return Error(fmt::format("Unsafe asset {} in {}: {}", blame_id ? "id" : "format", kind.document,
                           shown(blame_id ? a.id : a.format)));
}

}  // namespace

Result<void> DeclaredItems::add(std::string_view text, std::initializer_list<std::string_view> paths) {
  Counter counter(paths, items_, values_);
  json::Sorted::sax_parse(text, &counter);
  if (auto over = counter.over()) return fail(*over);
  return {};
}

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
  // A brand colour that is no colour is left out, not refused: client_create stores the
  // brand colour as it is given, so the packages this program writes may carry any text.
  if (auto brand = string_at(doc, "brandColor")) c.brand_color = model::normalize_hex(*brand);
  c.notes = string_at(doc, "notes");
  return c;
}

Result<std::vector<GroupValues>> read_groups(const Value& doc) {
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
        ColorValues color{string_or(c, "id", ""), string_or(c, "name", ""), "#000000",
                          triple(c, "rgb"),       triple(c, "hsl"),         static_cast<int64_t>(q)};
        if (color.id.empty()) continue;
        if (auto hex = string_at(c, "hex")) {
          auto canonical = model::normalize_hex(*hex);
          if (!canonical) return fail(fmt::format("color {}: hex is not a colour: {}", shown(color.id), shown(*hex)));
          color.hex = std::move(*canonical);
        }
        group.colors.push_back(std::move(color));
      }
    }
    out.push_back(std::move(group));
  }
  return out;
}

Result<std::vector<AssetValues>> read_asset_items(const Value& doc, const AssetKind& kind) {
  std::vector<AssetValues> out;
  const Value* items = array_at(doc, kind.plural);
  if (!items) return out;
  for (size_t p = 0; p < items->size(); ++p) {
    const Value& item = (*items)[p];
    AssetValues a{string_or(item, "id", ""),   string_or(item, "name", ""), string_or(item, "format", "BIN"),
                  string_or(item, "file", ""), string_at(item, "kind"),     {},
                  static_cast<int64_t>(p)};
    if (a.id.empty() || a.file.empty()) continue;
    if (auto e = unsafe_name(a, kind)) return fail(*e);
    a.metadata_json = metadata_json(item);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace velmora::package
