// The record reader shared by command payloads and package documents.
#include "json/record.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "json/json.h"

namespace velmora::json {

// Checks v against the declared fields and calls the reader of each field given. It stops at the
// first failure; fields read before that failure keep what was written to them.
Result<void> read_record(const Value& v, std::string_view description, std::span<const Field> fields) {
  std::vector<bool> given(fields.size(), false);
  // Marks the field as given before reading it, so a null optional field still counts and a second
  // copy fails as a duplicate. A null required field is passed to its reader; with the readers
  // below, that fails with a type error.
  auto read_field = [&](size_t i, const Value& value) -> Result<void> {
    given[i] = true;
    if (value.is_null() && !fields[i].required) return {};
    return fields[i].read(value);
  };

  if (v.is_object()) {
    const auto& members = v.get_ref<const Value::object_t&>();
    std::vector<const Value::object_t::value_type*> order;
    order.reserve(members.size());
    for (const auto& m : members) order.push_back(&m);
    // Visiting keys in ascending order makes the reported error independent of member order: if
    // both "b" and "a" are wrong, "a" is named. The sort is stable, so repeated keys stay in
    // document order and the first copy is the one read.
    std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (const auto* m : order) {
      auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return f.name == m->first; });
      if (it == fields.end()) continue;
      size_t i = static_cast<size_t>(it - fields.begin());
      // For {"id":1,"id":2}, the first copy is read and the second fails with "duplicate field
      // `id`".
      if (given[i]) return fail(fmt::format("duplicate field `{}`", it->name));
      if (auto r = read_field(i, m->second); !r) return r;
    }
    // Checked in declaration order after all members are read, so a type error in a given member
    // is reported ahead of a missing field.
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !given[i]) return fail(fmt::format("missing field `{}`", fields[i].name));
    return {};
  }

  // Fields are read by position, so an element's type error before the array runs out is reported
  // ahead of the length. With three fields, [1,"x"] where field 0 reads text fails on the type,
  // while ["x"] fails with "invalid length 1, expected {description} with 3 elements".
  if (v.is_array()) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= v.size())
        return fail(
            fmt::format("invalid length {}, expected {} with {} elements", v.size(), description, fields.size()));
      if (auto r = read_field(i, v[i]); !r) return r;
    }
    // A too-long array is refused only after all its fields have read successfully.
    if (v.size() > fields.size())
      return fail(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
    return {};
  }

  return fail(type_error(v, description));
}

Result<std::string> as_text(const Value& v) {
  if (!v.is_string()) return fail(type_error(v, "a string"));
  return v.get<std::string>();
}

Result<bool> as_boolean(const Value& v) {
  if (!v.is_boolean()) return fail(type_error(v, "a boolean"));
  return v.get<bool>();
}

// nlohmann counts unsigned values as integers too, so the first test excludes them. Unsigned
// values up to 9223372036854775807 convert, larger ones fail with an invalid-value error, and
// floats such as 1.0 fail with the type error.
Result<int64_t> as_int64(const Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return static_cast<int64_t>(v.get<uint64_t>());
    return fail(fmt::format("invalid value: integer `{}`, expected i64", v.get<uint64_t>()));
  }
  return fail(type_error(v, "i64"));
}

// Either integer kind must lie in 0..4294967295: both -1 and 4294967296 fail with an "invalid
// value" error, and floats fail with the type error.
Result<uint32_t> as_uint32(const Value& v) {
  if (v.is_number_integer()) {
    bool fits = v.is_number_unsigned()
                    ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                    : v.get<int64_t>() >= 0 && v.get<int64_t>() <= std::numeric_limits<uint32_t>::max();
    if (fits) return static_cast<uint32_t>(v.get<int64_t>());
    return fail(fmt::format("invalid value: {}, expected u32", describe(v)));
  }
  return fail(type_error(v, "u32"));
}

namespace {
// Captures out by reference, so the target must outlive the reader. The target is written only
// when convert succeeds; an optional target then becomes engaged.
template <class T, class F>
FieldReader into(T& out, F convert) {
  return [&out, convert](const Value& v) -> Result<void> {
    auto r = convert(v);
    if (!r) return fail(r.error());
    out = std::move(*r);
    return {};
  };
}
}  // namespace

FieldReader text(std::string& out) { return into(out, as_text); }
FieldReader text(std::optional<std::string>& out) { return into(out, as_text); }
FieldReader boolean(bool& out) { return into(out, as_boolean); }
FieldReader boolean(std::optional<bool>& out) { return into(out, as_boolean); }
FieldReader int64(int64_t& out) { return into(out, as_int64); }
FieldReader int64(std::optional<int64_t>& out) { return into(out, as_int64); }
FieldReader uint32(uint32_t& out) { return into(out, as_uint32); }
FieldReader uint32(std::optional<uint32_t>& out) { return into(out, as_uint32); }

}  // namespace velmora::json
