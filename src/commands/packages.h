// The package documents' reader as the import's steps name it.
#pragma once

#include <optional>
#include <string_view>

#include "json/json.h"
#include "package/zip/archive.h"

namespace velmora::commands {

// The member of exactly that name parsed as one JSON value (package::read_json_member).
std::optional<json::Value> read_zip_json(const package::zip::Archive& archive, std::string_view name);

}  // namespace velmora::commands
