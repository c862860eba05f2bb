// Durable answers with the disk flush outside the library lock.
//
// The connection commits with synchronous NORMAL: a commit appends its pages to the
// write-ahead log and returns without waiting for the disk. Before a holder of the lock is
// answered about anything it did or saw there, the log is flushed up to the last commit
// that holder could have seen; one flush serves every caller waiting at the time. So
//   * nothing a caller was told of (its own write, or another's that it read, another
//     instance's included) can vanish in a power cut: the log holds it on disk first, and
//     a commit that followed another in the log cannot survive without it;
//   * the flush, the slow part of a commit, holds no lock: the next holder works on the
//     connection while it runs.
// The log's checkpoints keep SQLite's own rules for NORMAL (the log is flushed before a
// checkpoint, the database after it), so the database file never depends on an unflushed
// log; a restarted log's new header is flushed before the frames that overwrite the old.
// A flush that fails is every later caller's answer too: after a failed flush the system
// may report later ones as good although the pages are gone.
//
// The log is flushed through one descriptor, opened with the connection and kept while it
// is open (the log file stays the same file as long as any connection has the library
// open). The system reports a failed write-back of a file to every descriptor that was
// open when it failed, but to a descriptor opened later only if nobody has seen the
// failure yet: a descriptor opened for each flush would take a failure that a checkpoint,
// the other instance or any other process saw first for a good flush.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/error.h"
#include "platform/file_io.h"

namespace velmora::db {

class Durability {
 public:
  // Watches the connection's commits (it takes the connection's write-ahead-log hook) and
  // flushes its log file.
  explicit Durability(sqlite3* conn);
  Durability(const Durability&) = delete;
  Durability& operator=(const Durability&) = delete;

  // Called by a holder of the lock just before it lets go: a number naming every commit the
  // holder could have seen, its own and those of other processes on the same library.
  uint64_t seen(sqlite3* conn);

  // Returns once commit number `seen` and all before it are on disk (at once when they
  // are already): the system's text of the failed flush otherwise.
  Result<void> wait_durable(uint64_t seen);

 private:
  static int on_commit(void* self, sqlite3* conn, const char* db_name, int frames);
  Result<void> flush();

  std::filesystem::path log_, folder_;
  platform::Fd log_fd_;               // see the header's last paragraph; used by flush() only
  std::atomic<uint64_t> commits_{1};  // the set-up's own commits count as one, never flushed
  unsigned data_version_ = 0;         // the file's as last seen (under the library lock)
  std::atomic<uint64_t> durable_{0};
  std::mutex mu_;
  std::condition_variable flushed_;
  bool flushing_ = false;
  bool folder_flushed_ = false;
  std::optional<Error> failed_;  // sticky
};

}  // namespace velmora::db
