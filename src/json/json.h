// Our JSON conventions on top of nlohmann::json.
//
// * `Value` keeps object members in document order and, when read by `parse`, keeps a key
//   that is given twice as two members: record readers must be able to refuse duplicates.
//   `member` looks a key up with last-one-wins, as a plain JSON object would.
// * `parse` is strict (RFC 8259, one value, white space around it) and reports errors as
//   "{problem} at line {l} column {c}".
// * `compact` writes declared records and command results: no white space, non-ASCII as
//   UTF-8, control characters escaped; `pretty_sorted` writes files and package documents:
//   two-space indentation, keys in ascending byte order, no final newline.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "base/error.h"
#include "json/fwd.h"

namespace velmora::json {

Result<Value> parse(std::string_view text);

// "{problem} at line {l} column {c}", placed at the last of the first `read` bytes of
// `text` as an editor shows it: lines from 1, columns from 1 (0 before a line's first byte).
std::string at_position(std::string_view problem, std::string_view text, size_t read);

// The member `key` of an object (the last one when given twice), else nullptr.
const Value* member(const Value& object, std::string_view key);

// How a found value is named in a type error: null, "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", sequence, map.
std::string describe(const Value& v);

// "invalid type: {found}, expected {expected}".
Error type_error(const Value& found, std::string_view expected);

std::string compact(const Value& v);
std::string compact(const Sorted& v);

// Two-space indentation, keys sorted, no newline at the end.
std::string pretty_sorted(const Value& v);
std::string pretty_sorted(const Sorted& v);

// A Value with its objects' keys sorted (a later duplicate key wins).
Sorted to_sorted(const Value& v);

}  // namespace velmora::json
