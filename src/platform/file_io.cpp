// POSIX file helpers: the only place that speaks open/read/write/rename/fsync directly.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ulid.h"

namespace velmora::platform {
namespace {

// Size of the user-space bounce buffer that copy_fd falls back to.
constexpr size_t kChunk = 1 << 20;

// Reads errno at the moment of the call, so it must come before anything else that could change
// errno.
Failure os_failure() { return fail(Error::os(errno)); }

}  // namespace

// A negative value means no descriptor; one already owned is closed before the new one is taken.
void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<void> Fd::close() {
  if (fd_ < 0) return {};
  // Linux releases the descriptor even when close fails: never retry it.
  if (::close(release()) != 0 && errno != EINTR) return os_failure();
  return {};
}

Result<Fd> open_file(const fs::path& p, int flags, mode_t mode) {
  for (;;) {
    // O_CLOEXEC is added to every open so descriptors never pass into exec'd children; EINTR is
    // retried.
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) return os_failure();
  }
}

Result<Fd> open_for_reading(const fs::path& p, struct stat& st) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  auto fd = open_file(p, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fd;
  if (::fstat(fd->get(), &st) != 0) return os_failure();
  // Regular files ignore O_NONBLOCK, but clear it so the descriptor reads like any other.
  if (S_ISREG(st.st_mode)) {
    int flags = ::fcntl(fd->get(), F_GETFL);
    // A failing fcntl is ignored and the flag stays set.
    if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

Result<void> write_all(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take fewer bytes than asked for, so the loop advances by what it took until
    // everything is written; size 0 writes nothing.
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<size_t> read_some(int fd, void* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    // Zero means end of file.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return os_failure();
  }
}

Result<size_t> copy_some(int in, int out, size_t max, std::span<char> bounce) {
  for (;;) {
    // Null offsets make the kernel use and advance both descriptors' file positions, so the
    // fallback below continues from where it stopped.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, max, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return os_failure();
    break;  // the kernel cannot copy these two: in user space from where it stopped
  }
  // The fallback moves at most bounce.size() bytes per call and returns 0 at end of input.
  auto n = read_some(in, bounce.data(), std::min(max, bounce.size()));
  if (!n) return fail(n.error());
  if (auto r = write_all(out, bounce.data(), *n); !r) return fail(r.error());
  return *n;
}

Result<void> copy_fd(int in, int out) {
  std::vector<char> bounce(kChunk);
  for (;;) {
    // Asks for up to 1 GiB at a time and stops at the first call that copies nothing, the end of
    // the input.
    auto n = copy_some(in, out, size_t{1} << 30, bounce);
    if (!n) return fail(n.error());
    if (*n == 0) return {};
  }
}

Result<size_t> read_at(int fd, void* buf, size_t size, uint64_t offset) {
  for (;;) {
    // pread leaves the file position unchanged, so it can be mixed with read_some on the same
    // descriptor.
    ssize_t n = ::pread(fd, buf, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return os_failure();
  }
}

// Reads the whole file into memory in 64 KiB steps, with no limit on its size.
Result<std::string> read_file(const fs::path& p) {
  auto in = open_file(p, O_RDONLY);
  if (!in) return fail(in.error());
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    auto n = read_some(in->get(), buf, sizeof buf);
    if (!n) return fail(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

std::optional<struct stat> lstat_of(const fs::path& p) {
  struct stat st {};
  // lstat describes a symbolic link itself, not its target; any failure becomes nullopt.
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// True for a dangling symbolic link; reachable, which follows links, is false for one.
bool exists(const fs::path& p) { return lstat_of(p).has_value(); }

bool still_at(const fs::path& p, int fd) {
  struct stat open {};
  auto named = lstat_of(p);
  // Compares the name's device and inode with the open file's, so this is false once the name is
  // removed, replaced or turned into a link.
  return named && ::fstat(fd, &open) == 0 && named->st_dev == open.st_dev && named->st_ino == open.st_ino;
}

bool reachable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

Result<void> flush_data(int fd) {
  // fdatasync flushes the data and the metadata needed to read it back; EINTR is retried.
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return os_failure();
  }
  return {};
}

Result<void> flush_folder(const fs::path& dir) {
  // An empty path, as parent_path gives for a bare file name, means the current folder. Syncing a
  // folder makes entries created or renamed in it durable.
  auto d = open_file(dir.empty() ? fs::path(".") : dir, O_RDONLY | O_DIRECTORY);
  if (!d) return fail(d.error());
  while (::fsync(d->get()) != 0) {
    if (errno != EINTR) return os_failure();
  }
  return {};
}

Result<void> flush_file_system(const fs::path& any_path_on_it) {
  auto d = open_file(any_path_on_it, O_RDONLY);
  if (!d) return fail(d.error());
  // syncfs flushes the whole file system that holds the path.
  if (::syncfs(d->get()) != 0) return os_failure();
  return {};
}

Result<void> remove_tree(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
    // A missing path, or a parent that is not a folder, counts as already removed.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return os_failure();
  }
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) return fail(Error::os(ec));
  return {};
}

Result<void> copy_file(const fs::path& from, const fs::path& to) {
  struct stat st {};
  auto in = open_for_reading(from, st);
  if (!in) return fail(in.error());
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("not a regular file: {}", from.string()));
  // O_NOFOLLOW makes a link standing at `to` fail the open instead of being written through. The
  // mode given to open applies only on creation and passes through the umask, so fchmod sets it
  // explicitly afterwards.
  auto out = open_file(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, st.st_mode & 07777);
  if (!out) return fail(out.error());
  if (auto r = copy_fd(in->get(), out->get()); !r) return r;
  if (::fchmod(out->get(), st.st_mode & 07777) != 0) return os_failure();
  // The close result is returned, as write errors can surface only at close.
  return out->close();
}

Result<void> rename_replacing(const fs::path& from, const fs::path& to, const fs::path& aside_in) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  // Any other error means something other than a folder is in the way, and is reported as is.
  if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return os_failure();
  // A folder is in the way: move it aside into the caller's temporary folder (whose
  // leftovers set-up removes should we stop half-way), put the file in its place, then
  // remove the folder.
  fs::path aside = aside_in / temp_beside(to).filename();
  // The aside name comes from temp_beside, so it matches is_temp_name and remove_temp_files can
  // clear it.
  if (::rename(to.c_str(), aside.c_str()) != 0) return os_failure();
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure();
  return remove_tree(aside);
}

// True when the file was moved; false when something already stands at `to`, in which case `from`
// is left in place.
Result<bool> rename_unless_present(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) return os_failure();
  // No RENAME_NOREPLACE here: a hard link is made only where nothing stands either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    discard_file(from);
    return true;
  }
  if (errno == EEXIST) return false;
  // Where the file system takes no hard links, a plain rename is the fallback.
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return os_failure();
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure();
  return true;
}

// `created` is true only when this call made the last folder itself. For "a/b" with "a" present,
// mkdir "a" fails with EEXIST and mkdir "b" succeeds, so it is true.
Result<void> make_folders(const fs::path& dir, bool* created) {
  if (created) *created = false;
  struct stat st {};
  // stat follows links, so a link to a folder counts as present.
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  // From the top down, so that a failure is the one mkdir itself reports: a file standing
  // at the folder's own name is "File exists", one above it "Not a directory".
  fs::path p;
  bool made = false;
  for (const fs::path& part : dir) {
    p /= part;
    made = ::mkdir(p.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return os_failure();
  }
  if (::stat(dir.c_str(), &st) != 0) return os_failure();
  // mkdir reports EEXIST for a file as well as a folder, so the final stat tells them apart.
  if (!S_ISDIR(st.st_mode)) return fail(Error::os(EEXIST));
  if (created) *created = made;
  return {};
}

void discard_file(const fs::path& p) { ::unlink(p.c_str()); }

Result<std::vector<std::string>> folder_names(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return os_failure();
  std::vector<std::string> names;
  // readdir returns null both at the end and on error; only errno, cleared first and saved before
  // closedir, tells the two apart. Names come in readdir order, unsorted.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return fail(Error::os(err));
  return names;
}

Result<bool> try_lock(int fd) {
  for (;;) {
    // False when another open file description holds the lock; EINTR is retried.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return os_failure();
  }
}

namespace {

// Adds the sizes of the regular files below the open folder `dir` to `total`. Entries are
// looked at through the folder's descriptor, so nothing below is reached through a link.
Result<void> add_folder_bytes(int dir, const std::function<bool(std::string_view)>& skip, uint64_t& total) {
  // On success the DIR takes over the descriptor and closedir closes it; on failure it has to be
  // closed here.
  DIR* d = ::fdopendir(dir);
  if (!d) {
    ::close(dir);
    return os_failure();
  }
  // Owns the folder's descriptor from here on.
  std::unique_ptr<DIR, int (*)(DIR*)> holder(d, ::closedir);
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) return os_failure();
      return {};
    }
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || skip(name)) continue;
    unsigned char type = e->d_type;
    // Some file systems report DT_UNKNOWN; fstatat below settles those.
    if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) continue;  // links and specials add nothing
    // An entry removed since the folder was read counts as not there: other writers go on
    // while the walk runs.
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return os_failure();
    }
    if (S_ISREG(st.st_mode)) {
      const uint64_t size = static_cast<uint64_t>(st.st_size);
      // Saturates instead of wrapping: a total of max - 10 plus a size of 20 gives max.
      total = size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + size;
    } else if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW keeps a link swapped in after fstatat from being followed. Recursion goes as
      // deep as the folder tree.
      int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (errno == ENOENT) continue;
        return os_failure();
      }
      if (auto r = add_folder_bytes(sub, skip, total); !r) return r;
    }
  }
}

}  // namespace

Result<uint64_t> regular_file_bytes(const fs::path& folder, const std::function<bool(std::string_view)>& skip) {
  auto dir = open_file(folder, O_RDONLY | O_DIRECTORY);
  if (!dir) return fail(dir.error());
  uint64_t total = 0;
  // release hands the descriptor to add_folder_bytes, which closes it on every path.
  if (auto r = add_folder_bytes(dir->release(), skip, total); !r) return fail(r.error());
  return total;
}

fs::path temp_beside(const fs::path& target) {
  // The temporary file sits in the target's own folder, so renaming it onto the target stays
  // within one file system.
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ulid::make());
}

bool is_temp_name(std::string_view name) {
  // "." + name + "." + 26-character ULID + ".tmp"
  constexpr size_t kTail = 1 + 26 + 4;
  // For the name "a", ".a.<26 characters>.tmp" is 33 bytes, above 32, and name[33 - 31] is the dot
  // after "a". The ULID characters themselves are not checked.
  return name.size() > 1 + kTail && name.front() == '.' && name.ends_with(".tmp") && name[name.size() - kTail] == '.';
}

Result<size_t> remove_temp_files(const fs::path& dir) {
  auto names = folder_names(dir);
  if (!names) {
    // A missing folder has no temporary files to remove.
    if (names.error() == Error::os(ENOENT)) return size_t{0};
    return fail(names.error());
  }
  size_t removed = 0;
  for (const auto& name : *names) {
    if (!is_temp_name(name)) continue;
    // Removes whole trees, since folders moved aside by rename_replacing carry such names. Stops
    // at the first failure; earlier removals stay done.
    if (auto r = remove_tree(dir / name); !r) return fail(r.error());
    ++removed;
  }
  return removed;
}

namespace {

// Folder of targets -> the folder their temporary files go to.
std::mutex routes_mutex;
std::map<fs::path, fs::path>& routes() {
  // A function-local static is built on first use; every access happens under routes_mutex.
  static std::map<fs::path, fs::path> r;
  return r;
}

}  // namespace

void route_temp_files(const fs::path& dir, const fs::path& temp_dir) {
  std::lock_guard lock(routes_mutex);
  // Keys are normalised lexically, so "a/./b" and "a/b" match; symbolic links are not resolved.
  if (temp_dir.empty())
    routes().erase(dir.lexically_normal());
  else
    routes()[dir.lexically_normal()] = temp_dir;
}

fs::path temp_for(const fs::path& target) {
  // A routed temporary file keeps only the file name of temp_beside, so both places use the same
  // name pattern.
  fs::path beside = temp_beside(target);
  std::lock_guard lock(routes_mutex);
  auto it = routes().find(target.parent_path().lexically_normal());
  return it == routes().end() ? beside : it->second / beside.filename();
}

Result<void> replace_file_with(const fs::path& target, mode_t mode, const Fill& fill) {
  fs::path tmp = temp_for(target);
  // O_EXCL refuses to reuse a file that already stands at the temporary name.
  auto out = open_file(tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!out) return fail(out.error());
  Result<void> r = fill(out->get());
  if (r) r = flush_data(out->get());
  if (r) r = out->close();
  // Data is synced and the file closed before the rename, so the target name never points at
  // incomplete content; any failure up to here removes the temporary file and leaves the target
  // untouched.
  if (r && ::rename(tmp.c_str(), target.c_str()) != 0) r = os_failure();
  if (!r) {
    discard_file(tmp);
    return r;
  }
  // Syncing the target's folder makes the rename itself durable.
  return flush_folder(target.parent_path());
}

Result<void> replace_file(const fs::path& target, std::string_view content, ReplaceOptions options) {
  mode_t keep = 0;
  if (options.keep_mode) {
    // Only an existing regular file lends its mode. The mode is applied with fchmod, so the umask
    // does not narrow it; a mode of 0 leaves options.mode in effect.
    if (auto st = lstat_of(target); st && S_ISREG(st->st_mode)) keep = st->st_mode & 07777;
  }
  return replace_file_with(target, options.mode, [&](int fd) -> Result<void> {
    if (keep && ::fchmod(fd, keep) != 0) return os_failure();
    return write_all(fd, content.data(), content.size());
  });
}

}  // namespace velmora::platform
