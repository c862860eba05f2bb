// Durable answers: the commit counter kept by the log hook, and one flush for many waiters.
#include "db/durability.h"

#include <fcntl.h>

#include <algorithm>

#include "platform/file_io.h"

namespace velmora::db {
namespace {

// What SQLite's own automatic checkpoint uses, which the commit hook takes the place of.
constexpr int kCheckpointFrames = 1000;

}  // namespace

Durability::Durability(sqlite3* conn) {
  const char* file = sqlite3_db_filename(conn, "main");
  if (file && *file) {
    log_ = sqlite3_filename_wal(file);
    folder_ = std::filesystem::path(file).parent_path();
    // Before any commit of ours is written. Without a log file yet, flush() opens it later.
    if (auto fd = platform::open_file(log_, O_RDONLY); fd) log_fd_ = std::move(*fd);
  }
  sqlite3_wal_hook(conn, on_commit, this);
}

int Durability::on_commit(void* self, sqlite3* conn, const char* db_name, int frames) {
  static_cast<Durability*>(self)->commits_.fetch_add(1);
  // Run where SQLite would run its own: inside the commit, with the lock held.
  if (frames >= kCheckpointFrames)
    (void)sqlite3_wal_checkpoint_v2(conn, db_name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

uint64_t Durability::seen(sqlite3* conn) {
  // Another process's commit shows only as a new version of the file: count it as one more
  // commit to flush, since this holder may have read it before that process flushed it.
  unsigned version = 0;
  if (sqlite3_file_control(conn, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK &&
      version != data_version_) {
    data_version_ = version;
    commits_.fetch_add(1);
  }
  return commits_.load();
}

Result<void> Durability::wait_durable(uint64_t seen) {
  if (durable_.load() >= seen) return {};
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    if (failed_) return fail(*failed_);
    if (durable_.load() >= seen) return {};
    if (flushing_) {
      flushed_.wait(l);
      continue;
    }
    // Everything committed by now is in the log file: this flush takes all of it to disk.
    flushing_ = true;
    const uint64_t target = commits_.load();
    l.unlock();
    Result<void> flushed = flush();
    l.lock();
    flushing_ = false;
    if (flushed)
      durable_.store(std::max(durable_.load(), target));
    else
      failed_ = flushed.error();
    flushed_.notify_all();
  }
}

// Runs with no lock held, one at a time (flushing_).
Result<void> Durability::flush() {
  if (log_.empty()) return {};
  if (!log_fd_.valid()) {
    auto fd = platform::open_file(log_, O_RDONLY);
    if (!fd) return fail(fd.error());
    log_fd_ = std::move(*fd);
  }
  if (auto r = platform::flush_data(log_fd_.get()); !r) return r;
  // The log's own name, made when the library was opened, once.
  if (!folder_flushed_) {
    if (auto r = platform::flush_folder(folder_); !r) return r;
    folder_flushed_ = true;
  }
  return {};
}

}  // namespace velmora::db
