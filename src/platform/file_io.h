// The one POSIX file layer of the program: descriptors, whole reads and writes, copies,
// flushes, and the durable replacement of a file.
//
// Every helper retries EINTR and reports failures as the system's own text
// ("{description} (os error {code})") of the call that failed. Descriptors are opened
// close-on-exec.
//
// Durability: replace_file_with() and replace_file() give a file under its final name only
// whole and only on disk. The bytes go to a temporary file (see temp_for), which is flushed,
// renamed over the target (a link standing at the target's name is replaced, never followed),
// and the target's folder is flushed, all before they return. A caller that must not
// acknowledge before that, acknowledges after they return.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace velmora::platform {

namespace fs = std::filesystem;

// Owns one descriptor; closes it when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and reports the close's own failure (a delayed write error shows up here).
  Result<void> close();

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added and EINTR retried; the system's text on failure.
Result<Fd> open_file(const fs::path& p, int flags, mode_t mode = 0);

// Opens a file for reading without blocking and without reading a byte, and gives its
// status: a FIFO or a device opens at once (O_NONBLOCK, O_NOCTTY), so the caller can
// refuse what is not a regular file (S_ISREG) before it reads. For a regular file the
// descriptor reads as any other.
Result<Fd> open_for_reading(const fs::path& p, struct stat& st);

// Writes all of [data, data+size) or fails.
Result<void> write_all(int fd, const void* data, size_t size);

// One read(2) of at most `size` bytes; 0 at the end of the file.
Result<size_t> read_some(int fd, void* buf, size_t size);

// Copies up to `max` bytes of `in` from its current offset to `out` at its current offset,
// in the kernel where it can (a clone where the file system shares blocks), else through
// `bounce`: the number of bytes copied, 0 at the end of `in`.
Result<size_t> copy_some(int in, int out, size_t max, std::span<char> bounce);

// copy_some() of all that remains of `in`.
Result<void> copy_fd(int in, int out);

// pread(2) at `offset`, EINTR retried: the number of bytes read, 0 at the end.
Result<size_t> read_at(int fd, void* buf, size_t size, uint64_t offset);

// The whole file; the system's text on failure.
Result<std::string> read_file(const fs::path& p);

// lstat(2): what stands at the name itself; none when nothing does (or it cannot be seen).
std::optional<struct stat> lstat_of(const fs::path& p);
bool exists(const fs::path& p);
// Whether the name still leads to the open file itself: neither removed nor replaced.
bool still_at(const fs::path& p, int fd);
// stat(2) succeeds: something is there once links are followed (a dangling link is not).
bool reachable(const fs::path& p);

// Flushes a file's data (fdatasync), a folder's entries (fsync on the folder), or every
// pending write of the file system that holds `any_path_on_it` (syncfs): one call that costs
// the same whether one file or a thousand are pending.
Result<void> flush_data(int fd);
Result<void> flush_folder(const fs::path& dir);
Result<void> flush_file_system(const fs::path& any_path_on_it);

// Removes a file, a link (never what it points to) or a whole tree. Nothing at the name,
// or a file standing where a folder above it should be, is not an error.
Result<void> remove_tree(const fs::path& p);

// Copies one file: a link at `from` is followed, one at `to` is not (the copy fails rather
// than write through it), the copy gets the source's permission bits. A source that is not
// a regular file is refused as "not a regular file: {from}" before anything is read.
Result<void> copy_file(const fs::path& from, const fs::path& to);

// rename(2), except that a folder standing at `to` is first moved aside into `aside_in` (a
// folder on the same file system) and removed, so that whatever stands at `to` ends up
// replaced by `from`.
Result<void> rename_replacing(const fs::path& from, const fs::path& to, const fs::path& aside_in);

// Renames `from` to `to` only when nothing stands at `to`: true when renamed, false when
// something was there (then `from` stays where it is). On a file system without a
// no-replace rename, link(2) and unlink(2) do the same; where neither is to be had, a plain
// rename(2) replaces what is there and the answer is true.
Result<bool> rename_unless_present(const fs::path& from, const fs::path& to);

// Makes the folder and its parents; fails with the text of the call that failed (a file in
// the way reports "File exists"). `created`, when given, tells whether this call made the
// folder itself (so that the caller knows to flush the folder holding it).
Result<void> make_folders(const fs::path& dir, bool* created = nullptr);

// unlink(2), for a file that is no longer wanted: a failure only leaves it behind.
void discard_file(const fs::path& p);

// The names in one folder, "." and ".." left out, in no order.
Result<std::vector<std::string>> folder_names(const fs::path& dir);

// Takes an exclusive advisory lock (flock) on an open file or folder without waiting: true
// when taken, false when another open file description holds it. The lock lasts as long as
// the description, and the kernel drops it when the process ends, however it ends.
Result<bool> try_lock(int fd);

// Sum of the sizes of the regular files below `folder` (followed when it is a link itself;
// links below it are neither followed nor counted), saturating at the largest 64-bit value.
// An entry whose name `skip` accepts is passed over with everything below it, and so is one
// removed while the walk runs. The first folder that cannot be read or entry whose status
// cannot be had ends the walk.
Result<uint64_t> regular_file_bytes(const fs::path& folder, const std::function<bool(std::string_view)>& skip);

// A name beside `target` that no other writer picks: ".{name}.{ulid}.tmp".
fs::path temp_beside(const fs::path& target);
// Whether a folder entry's name is one temp_beside() made.
bool is_temp_name(std::string_view name);
// Removes the entries of one folder (not below it) whose names temp_beside() made: what
// interrupted writes left. Answers how many went; a folder that is not there has none.
Result<size_t> remove_temp_files(const fs::path& dir);

// Where the temporary files of targets go. Temporary files for a target directly inside
// `dir` are made in `temp_dir` (which must be on the same file system, so the rename works)
// from now on, instead of beside the target; an empty `temp_dir` undoes that. Process-wide,
// safe from any thread.
void route_temp_files(const fs::path& dir, const fs::path& temp_dir);
// A fresh temporary name for `target`: temp_beside(target), moved into the temp folder
// routed for the target's folder when there is one.
fs::path temp_for(const fs::path& target);

// Fills a fresh temporary file (temp_for(target), created with `mode`, O_EXCL), then makes it
// durable and renames it over `target`, as the header says. On any failure the temporary
// file is removed and `target` is untouched.
using Fill = std::function<Result<void>(int fd)>;
Result<void> replace_file_with(const fs::path& target, mode_t mode, const Fill& fill);

// replace_file_with() of `content`. The new file gets `mode`; when `keep_mode` is set and a regular
// file stands at `target`, its permission bits are kept instead.
struct ReplaceOptions {
  mode_t mode = 0666;
  bool keep_mode = true;
};
Result<void> replace_file(const fs::path& target, std::string_view content, ReplaceOptions options = {});

}  // namespace velmora::platform
