// The library folder tree and the content-addressed file store.
//
// Tree: ~/Velmora/Library (library.db, prefs.json, account.json, content/, thumbs/,
// previews/, packages/) and ~/Velmora/Inbox. The library folder is never remembered:
// every user calls ensure_library_dir, which re-creates whatever is missing.
//
// Store: the file with address A (lower-case hex SHA-256 of its bytes) lives at
// content/A[0..2]/A. The store has one writer, used by everything that stores bytes:
// it writes its source once to a temporary file in this instance's temporary folder
// (storage/instance.h), hashing the bytes written (as it writes them, or read back from
// the file where the kernel copied them), and commits that file under the digest of what
// it wrote, so a stored file always holds the bytes its name says, whatever the source did
// meanwhile.
//
// Committing makes a file durable before it is visible and its folder durable after: data
// flushed, renamed into place, folder flushed, all before commit_staged() returns, so a
// caller that commits a row naming the file or answers after it never refers to bytes that
// a power cut can take back. A batch is flushed with one file-system flush, whatever its
// size. An entry already in the store counts only when it is a regular file of the right
// length (its bytes are not compared); anything else there (a truncated file, a folder, a
// link) is replaced by the new file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/paths.h"

namespace velmora::storage {

namespace fs = std::filesystem;

// Makes sure the tree exists and returns the library folder. Errors: "HOME dir not
// available", "creating {folder}", or the system's text when Inbox cannot be made.
Result<fs::path> ensure_library_dir(const platform::Paths& paths);

// content/<first two characters>/<address>. Creates and checks nothing.
fs::path content_path(const fs::path& library_dir, std::string_view address);

// Incremental SHA-256.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent after it.
  std::string hex();

 private:
  // Frees the OpenSSL digest context, whose type stays out of this header.
  struct FreeContext {
    void operator()(void* ctx) const;
  };
  std::unique_ptr<void, FreeContext> ctx_;
};

// Lower-case hex SHA-256 of a byte range.
std::string sha256_hex(const void* data, size_t size);

// What the store holds for one write: the address of the bytes written, and their number.
struct Stored {
  std::string address;
  uint64_t size = 0;
};

// Receives the bytes of one entry in order; a failure ends the write.
using Sink = std::function<Result<void>(std::span<const uint8_t>)>;
// Hands all the bytes of one entry to the sink, then returns.
using Producer = std::function<Result<void>(const Sink&)>;

// How stage() writes.
struct StageOptions {
  std::optional<mode_t> mode;  // exactly these permission bits; else 0666 less the umask
  // A failed write reads "copying to {content path}", naming the entry the bytes would
  // have become (the producer is drained to learn its address), in place of the system's
  // text.
  bool name_the_entry = false;
};

// An entry whose bytes are written to a temporary file and hashed, not yet committed. The
// temporary file goes with the object unless commit_staged() took it.
class Staged {
 public:
  Staged(Staged&& o) noexcept;
  Staged& operator=(Staged&& o) noexcept;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged();

  const Stored& stored() const { return stored_; }
  // Whether commit_staged() put this file in place of no entry (or of one that did not
  // count): the store lacked the entry until this commit. False for an entry that was
  // there already, however briefly: another writer's, which is that writer's to rely on.
  bool created() const { return created_; }

 private:
  friend struct StagingFile;
  friend Result<Staged> stage(const fs::path&, const Producer&, const StageOptions&);
  friend Result<Staged> stage_file(const fs::path&, int, mode_t, std::string_view);
  friend Result<void> commit_staged(const fs::path&, std::span<Staged>);
  Staged(fs::path temp, Stored stored) : temp_(std::move(temp)), stored_(std::move(stored)) {}

  fs::path temp_;  // empty once committed
  Stored stored_;
  bool created_ = false;
};

// Writes what `produce` hands over into a temporary file of this instance, hashing it on the
// way. Safe to call from several threads at once. Errors: the producer's own, "creating
// {folder}" when the instance's temporary folder cannot be made, or the system's text of
// the failing call.
Result<Staged> stage(const fs::path& library_dir, const Producer& produce, const StageOptions& options = {});

// stage() of what remains of the open regular file `source`, copied by the kernel (a clone
// where the file system shares blocks) with the permission bits `mode`. The digest is of
// the bytes the temporary file holds, read back from it as they land (beside the copy, for
// a large file): whatever the source does meanwhile, the entry is named by its own bytes.
// Errors: "creating {folder}" or the system's text of the call that failed, as stage();
// a failed copy reads "copying to {content path of `name_as`}".
Result<Staged> stage_file(const fs::path& library_dir, int source, mode_t mode, std::string_view name_as);

// Moves staged entries into the store under their addresses as the header says: one entry
// with its own data flush, more with one flush of the file system. A file is renamed into
// place only where no entry stands, so of several writers committing the same entry at
// once exactly one has created() it. Errors: the system's
// text of the failing call; then none of the entries is known to be durable, and those not
// yet renamed are left to their Staged objects.
Result<void> commit_staged(const fs::path& library_dir, std::span<Staged> batch);

// stage() and commit_staged() of one entry.
Result<Stored> store(const fs::path& library_dir, const Producer& produce, const StageOptions& options = {});

// Bytes in memory into the store.
Result<Stored> store_bytes(const fs::path& library_dir, std::span<const uint8_t> bytes);

// A source file into the store. The source is read once to hash it; when the store already
// holds an entry of that address and size, nothing is written. Otherwise it is copied as
// stage_file() copies and committed: the answer is the address of the bytes stored, which
// differs from the first pass's only when the source changed between.
// The source must be a regular file; a copy keeps its permission bits. Errors: "opening
// {source}", "not a regular file: {source}" (refused before anything is read), the system's
// text for a read error, "copying to {content}" when the store cannot take the file (the
// system's text when its folder cannot be made).
Result<Stored> intern_file(const fs::path& library_dir, const fs::path& source);

// Whether the store holds the entry `stored`: a regular file of its length at its address
// (its bytes are not compared). A writer that found an entry present and committed rows
// naming it asks again inside the rows' write transaction, since an entry is removed only
// inside one (remove_entry).
bool holds(const fs::path& library_dir, const Stored& stored);

// Takes the entry at `address` out of the store again, for a writer whose rows never
// committed. The caller holds a write transaction in which it found no row naming the
// entry, so no writer can commit one that relies on it unchecked. The entry's folder
// stays: another writer may be about to rename into it. A failure leaves the entry.
void remove_entry(const fs::path& library_dir, std::string_view address);

// Sum of the sizes of the regular files below the folder (links below it not followed,
// temporary files of writes in progress or interrupted not counted, an entry removed while
// the walk runs not counted either), saturating at the largest 64-bit value. Another
// error of the walk ends it. Takes no lock: a walk of a large library runs beside
// everything else.
Result<uint64_t> library_bytes(const fs::path& folder);

}  // namespace velmora::storage
