// Opening and preparing the library database `library.db`.
//
// The one connection is opened read-write (created when absent), with URI names allowed and
// without SQLite's per-connection mutex (AppState serialises it); extended result codes on,
// busy time-out 5000 ms; then the pragma batch; then the schema script when the stored
// user_version is 0 or less or cannot be read, followed by user_version = 1. A version of 1
// or more is left alone, whatever it is: there are no migrations.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "db/app_state.h"

namespace velmora::db {

inline constexpr int kSchemaVersion = 1;

// The schema script of version 1, statements in creation order.
extern const char* const kSchemaScript;

// Opens and prepares `library.db` in the library folder. On failure the connection is
// closed again and the error is "opening {path}" or SQLite's message for the failing step.
Result<sqlite3*> open_library(const std::filesystem::path& library_dir);

// Runs the schema script when the stored version asks for it (see above).
Result<void> ensure_schema(sqlite3* conn);

}  // namespace velmora::db
