// Opening a brand package and deciding whether it may be imported.
//
// read_and_validate only reads the file. On success the manifest was present and well
// formed, named the format "velmora", a format version of at most 1 and an SDK id of the
// "VLMSDK_v" family, and every member that its `files` list names exists under that exact
// name, with that SHA-256 digest and that length. Members the list does not name are not
// looked at; the caller reads the documents it needs from the returned archive.
//
// Each failure yields one message, that of the first failing check:
//   "open {path}"                       the file cannot be opened
//   the archive layer's text            no readable central directory
//   "manifest.json missing — not a Velmora package"
//   the archive layer's read error      manifest.json damaged
//   "manifest.json malformed"           not JSON, or not a Manifest
//   "Not a velmora package"  "Unsupported formatVersion {n}"  "Malformed SDK id"
//   "Unsafe path in manifest: {p}"      ".." anywhere in the path, or a leading "/"
//   "Manifest references missing file: {p}"
//   the archive layer's read error      a listed member is damaged
//   "Hash mismatch on {p}"  "Length mismatch on {p}"   (the digest is compared first)
#pragma once

#include <filesystem>

#include "base/error.h"
#include "package/zip/archive.h"

namespace velmora::package {

Result<zip::Archive> read_and_validate(const std::filesystem::path& path);

// The same checks on an archive already open (the fuzz target's entry).
Result<void> validate(const zip::Archive& archive);

}  // namespace velmora::package
