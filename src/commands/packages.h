// The brand-package helpers of the command layer: the in-memory writer used by cloud sync
// and the pieces of package import.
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

// The member of exactly that name parsed as one JSON value; none when it is absent,
// encrypted, of an unsupported method, unreadable, not UTF-8 or not JSON. Never fails.
std::optional<json::Value> read_zip_json(const package::zip::Archive& archive, std::string_view name);

// Imports the asset list under `list_key` of `doc` as assets of `kind` ("logo", "font",
// "icon"): member bytes into the content store, one row each. Answers the number of rows
// inserted, or "asset missing: {file}", the I/O error's text, "{kind} insert failed: {}".
Result<int64_t> import_assets(sqlite3* conn, const package::zip::Archive& archive, const std::filesystem::path& lib,
                              std::string_view client_id, std::string_view kind, const json::Value& doc,
                              std::string_view list_key);

}  // namespace velmora::commands
