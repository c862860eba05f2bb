// The package writer: one client of the library as a brand package, built in memory (cloud
// sync uploads it; the system writes no package file).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "package/format.h"

namespace velmora::package {

// Builds the package of one client in memory. The caller holds AppState's lock for the
// whole call. The clock is read four times: the archive's modification time, client.json's
// createdAt and updatedAt, the manifest's createdAt. Asset files that cannot be read from
// the content store are left out of the archive but stay listed. Fails with the failing
// step's own text ("Query returned no rows" for an unknown client, "zip: unsafe member
// name {name}" for an asset whose id or format would make its member name act as a
// path); no partial archive is returned and nothing is written.
Result<std::vector<uint8_t>> build_velmora_in_memory(sqlite3* conn, const std::filesystem::path& lib,
                                                     std::string_view client_id, const Clock& clock = system_now);

}  // namespace velmora::package
