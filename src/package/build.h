// The package writer: one client of the library as a brand package, built in memory (cloud
// sync uploads it; the system writes no package file).
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "package/format.h"

namespace velmora::package {

// An asset as the package lists it, and the content file its member holds.
struct AssetRow {
  AssetItem item;
  std::string sha256;
};

// What one client's package holds as the database has it: its rows, none of its files.
struct PackageRows {
  ClientDoc client;
  std::vector<GroupDoc> groups;
  std::array<std::vector<AssetRow>, kAssetKinds.size()> assets;  // by kAssetKinds
};

// Reads the rows of one client's package. The caller holds AppState's lock; nothing here
// reads a file, so the hold does not grow with the size of the client's files. Fails with
// the database layer's text ("Query returned no rows" for an unknown client); group,
// colour and asset rows that do not map are skipped.
Result<PackageRows> read_package_rows(sqlite3* conn, std::string_view client_id);

// Builds the package of those rows in memory, reading the content files they name; needs
// no lock. The clock is read four times: the archive's modification time, client.json's
// createdAt and updatedAt, the manifest's createdAt. Asset files that cannot be read from
// the content store are left out of the archive but stay listed. Fails with the failing
// step's own text ("zip: unsafe member name {name}" for an asset whose id or format would
// make its member name act as a path); no partial archive is returned and nothing is
// written.
Result<std::vector<uint8_t>> build_package(const PackageRows& rows, const std::filesystem::path& lib,
                                           const Clock& clock = system_now);

// Both in one call, for a caller that holds the lock throughout.
Result<std::vector<uint8_t>> build_velmora_in_memory(sqlite3* conn, const std::filesystem::path& lib,
                                                     std::string_view client_id, const Clock& clock = system_now);

}  // namespace velmora::package
