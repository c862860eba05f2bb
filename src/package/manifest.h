// The parsed manifest.json of a brand package.
//
// Read by the declared-record rules (json/record.h): every field is required, keys that no
// field declares are skipped, a key given twice, a wrong JSON type or a number outside the
// field's range fails, and each record may be given as an array of its fields in
// declaration order. `counts` takes any JSON value, null included, and is never looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/json.h"

namespace velmora::package {

struct ManifestApp {
  std::string app, app_version, platform;
};

struct ManifestClientRef {
  std::string id, name, short_name;
};

struct ManifestFile {
  std::string path;    // the member's exact name
  std::string sha256;  // 64 lower-case hex digits
  uint64_t bytes = 0;  // uncompressed length
};

struct ManifestIntegrity {
  std::string algorithm;
};

struct Manifest {
  std::string format;
  uint32_t format_version = 0;
  std::string sdk;
  std::string created_at;
  ManifestApp created_by;
  ManifestClientRef client;
  json::Value counts;
  std::vector<ManifestFile> files;
  ManifestIntegrity integrity;
};

// The record reader's message on failure ("missing field `counts`", ...).
Result<Manifest> read_manifest(const json::Value& v);

}  // namespace velmora::package
