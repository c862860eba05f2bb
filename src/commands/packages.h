// The brand-package helpers of the command layer: the in-memory writer used by cloud sync
// and the documents' reader.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/json.h"
#include "package/format.h"
#include "package/zip/archive.h"

namespace velmora::commands {

// Builds the package of one client in memory. The caller holds AppState's lock for the
// whole call. The clock is read four times: the archive's modification time, client.json's
// createdAt and updatedAt, the manifest's createdAt. Asset files that cannot be read from
// the content store are left out of the archive but stay listed. Fails with the failing
// step's own text ("Query returned no rows" for an unknown client); no partial archive is
// returned and nothing is written.
Result<std::vector<uint8_t>> build_velmora_in_memory(sqlite3* conn, const std::filesystem::path& lib,
                                                     std::string_view client_id,
                                                     const package::Clock& clock = package::system_now);

// The member of exactly that name parsed as one JSON value (package::read_json_member).
std::optional<json::Value> read_zip_json(const package::zip::Archive& archive, std::string_view name);

}  // namespace velmora::commands
