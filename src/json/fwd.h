// The names of our JSON value types, for headers that only pass values along.
//
// Parsing nlohmann's full header costs every file that includes it seconds of compile
// time; a header that names json::Value in a declaration, takes one by reference or
// returns one includes this instead, and only the .cpp files that build, read or copy
// values include json/json.h. Same types as json/json.h: a file may include both.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmora::json {

using Value = nlohmann::ordered_json;  // objects keep document order, duplicates kept by parse
using Sorted = nlohmann::json;         // std::map objects: keys in ascending byte order

}  // namespace velmora::json
