// Reading declared records (command payloads, package documents) from a JSON value.
//
// The rules every record reader follows:
// * an object's members are visited in ascending byte order of their keys; a key that
//   names no field is skipped; a field given twice fails with "duplicate field `{}`";
//   a value of the wrong type fails with "invalid type: {}, expected {}"; after the
//   last member the first required field not given fails with "missing field `{}`";
// * an optional field given null stays absent;
// * an array holds the fields in declaration order: too short fails with
//   "invalid length {n}, expected {description} with {N} elements", too long with
//   "invalid length {n}, expected fewer elements in array";
// * any other value fails with the type error expecting "{description}".
// The reader reports the first problem it meets and stores nothing after it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/fwd.h"

namespace velmora::json {

// Reads one field's value into its target; fails with the field's own type error.
using FieldReader = std::function<Result<void>(const Value&)>;

struct Field {
  std::string_view name;
  bool required;
  FieldReader read;  // for optional fields, called only for non-null values
};

Result<void> read_record(const Value& v, std::string_view description, std::span<const Field> fields);

// Field readers for the common types. Each writes its target only on success.
FieldReader text(std::string& out);
FieldReader text(std::optional<std::string>& out);
FieldReader boolean(bool& out);
FieldReader boolean(std::optional<bool>& out);
FieldReader int64(int64_t& out);
FieldReader int64(std::optional<int64_t>& out);
FieldReader uint32(uint32_t& out);
FieldReader uint32(std::optional<uint32_t>& out);

// Single values, as the field readers read them: the value or its type error.
Result<std::string> as_text(const Value& v);
Result<bool> as_boolean(const Value& v);
Result<int64_t> as_int64(const Value& v);
Result<uint32_t> as_uint32(const Value& v);

}  // namespace velmora::json
