// Importing a brand package: the client it describes replaces the library's client of the
// same id.
//
// import_package runs both phases; the library lock is held only for the second:
//
// 1. prepare_import, without the lock: open the package, count what its documents
//    declare (at most kMaxItems items, package/documents.h) before building any of them,
//    validate it, read its documents and check their colours and asset names, then
//    stream every distinct member that an asset item or the manifest names once, through
//    SHA-256, into the content store, and make those files durable as one batch. Members
//    are independent: they are decoded, hashed and written on several threads at once,
//    members whose decoder state grows with their size (package/zip/codecs.h) one at a
//    time. A member named by several items is read once and its digest reused; a member
//    the manifest lists is stored while it is verified, not read a second time. The
//    members to read may together declare at most kMaxImportBytes; an archive whose
//    members overlap or whose local headers name them otherwise is refused when opened.
// 2. write_import, on the locked connection: delete the old client and insert the new
//    rows in one transaction, then write the "[package_import] ..." line. Any failure
//    rolls it back, so a refused package leaves every row as it was, and takes back the
//    content files the import created that no row names, so the store is as it was too.
//    Members that could not all be published fail here the same way, before any row.
//
// Content files are taken back only inside a write transaction that found no row naming
// them, and rows naming content files commit only inside a write transaction that found
// the files present. Write transactions are serialised across every process on the
// library, so no row can commit naming a file that an import of another process (or of
// this one) has taken back: the writer that finds its file gone stores it again. An import
// takes back only entries it created itself: one that another writer renamed into place
// first, even a moment before, stays.
//
// Errors are those of the steps in this order: the reader's (package/reader.h), "package:
// ..." for a document, the items declared or a total over its cap, "client.json missing",
// the client keys' and the checked values' messages (package/documents.h), the I/O
// error's text for a content file that cannot be written, then in the transaction the
// database's message for the deletion, "client insert failed: {}", "color_group failed:
// {}", "color failed: {}", and per asset item in list order "asset missing: {file}", a
// member's read error, "{kind} insert failed: {}". An item whose member cannot be read
// fails in its turn, so an earlier failure of the database work is the one reported, as
// when members were read inside the transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/app_state.h"
#include "package/documents.h"

namespace velmora::package {

// The most one import may decompress: the sum of the declared sizes of the distinct
// members it reads, documents included.
inline constexpr uint64_t kMaxImportBytes = uint64_t{4} << 30;

struct ImportCounts {
  int64_t color_groups = 0, colors = 0, logos = 0, fonts = 0, icons = 0;
};

// A package validated and read, its members in the content store, ready for the database.
struct PreparedImport {
  struct Asset {
    std::string_view kind;  // "logo", "font" or "icon"
    AssetValues values;
    std::string sha256;
    int64_t bytes = 0;
  };

  std::filesystem::path library_dir;
  ClientValues client;
  std::vector<GroupValues> groups;
  std::vector<Asset> assets;  // logos, fonts, icons, each list in its order
  // Why the item after the last of `assets` cannot be imported, if one cannot; then
  // nothing was published.
  std::optional<Error> asset_failure;
  // Why the members could not all be published, if they could not; the transaction then
  // does not run, and the entries already in place are taken back.
  std::optional<Error> publish_failure;
  // The content entries this import created in the store: those whose file it renamed
  // into place where none stood (storage::Staged::created).
  std::vector<std::string> added;
};

Result<PreparedImport> prepare_import(const std::filesystem::path& package, const std::filesystem::path& library_dir);

// What the transaction did. `again` when a content file its rows would name had left the
// store since it was prepared (another writer's failed import took back an entry this
// one found there): nothing was written, and preparing again stores the file anew.
struct Written {
  ImportCounts counts;
  bool again = false;
};

// Runs the transaction; the caller holds the lock. On failure, and when `again`, the
// entries the import created and no row names are taken back. Memory running out inside,
// or in the take-back, rolls back and answers an error rather than leaving by an
// exception, so it never poisons the lock.
Result<Written> write_import(sqlite3* conn, const PreparedImport& prepared);

// The whole import of the package file into the library folder and its database: prepare
// without the lock, then under it the transaction and the standard-error line. Answers the
// PackageImportResult's JSON text.
Result<std::string> import_package(AppState& state, const std::filesystem::path& package,
                                   const std::filesystem::path& library_dir);

}  // namespace velmora::package
