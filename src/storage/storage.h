// The library folder tree and the content-addressed file store.
//
// Tree: ~/Velmora/Library (library.db, prefs.json, account.json, content/, thumbs/,
// previews/, packages/) and ~/Velmora/Inbox. The library folder is never remembered:
// every user calls ensure_library_dir, which re-creates whatever is missing.
//
// Store: the file with address A (lower-case hex SHA-256 of its bytes) lives at
// content/A[0..2]/A. A stored file is never changed or deleted, and is written only when
// no file of that name exists. It appears under its name only when whole and on disk
// (platform::publish).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/paths.h"

namespace velmora::storage {

namespace fs = std::filesystem;

// Makes sure the tree exists and returns the library folder. Errors: "HOME dir not
// available", "creating {folder}", or the system's text when Inbox cannot be made.
Result<fs::path> ensure_library_dir(const platform::Paths& paths);

// content/<first two characters>/<address>. Creates and checks nothing.
fs::path content_path(const fs::path& library_dir, std::string_view address);

// Hashes the source (64 KiB reads) and copies it into the store unless its address is
// already there. Errors: "opening {source}", the system's text for a read or folder
// failure, "copying to {target}".
Result<std::string> intern_file(const fs::path& library_dir, const fs::path& source);

// Writes bytes into the store under their (already computed) address unless present;
// same guarantees as intern_file. Errors: the system's text, "writing {target}".
Result<void> store_bytes(const fs::path& library_dir, std::string_view address, const void* data, size_t size);

// Sum of the sizes of the regular files below the folder (links below it not followed),
// saturating at the largest 64-bit value. The first error of the walk ends it.
Result<uint64_t> library_bytes(const fs::path& folder);

// Lower-case hex SHA-256 of a byte range.
std::string sha256_hex(const void* data, size_t size);

}  // namespace velmora::storage
