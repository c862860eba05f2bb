// POSIX file helpers: the only place that speaks open/read/write/rename/fsync directly.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "base/ulid.h"

namespace velmora::platform {
namespace {

constexpr size_t kChunk = 1 << 20;

Failure os_failure() { return fail(Error::os(errno)); }

}  // namespace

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
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return Fd(fd);
    if (errno != EINTR) return os_failure();
  }
}

Result<Fd> open_for_reading(const fs::path& p, struct stat& st) {
  auto fd = open_file(p, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fd;
  if (::fstat(fd->get(), &st) != 0) return os_failure();
  // Regular files ignore O_NONBLOCK, but clear it so the descriptor reads like any other.
  if (S_ISREG(st.st_mode)) {
    int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

Result<void> write_all(int fd, const void* data, size_t size) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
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
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return os_failure();
  }
}

Result<void> copy_fd(int in, int out) {
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return os_failure();
    break;  // the kernel cannot copy these two: go on in user space from where it stopped
  }
  std::vector<char> buf(kChunk);
  for (;;) {
    auto n = read_some(in, buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) return {};
    if (auto r = write_all(out, buf.data(), *n); !r) return r;
  }
}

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
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool exists(const fs::path& p) { return lstat_of(p).has_value(); }

bool reachable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

Result<void> flush_data(int fd) {
  while (::fdatasync(fd) != 0) {
    if (errno != EINTR) return os_failure();
  }
  return {};
}

Result<void> flush_folder(const fs::path& dir) {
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
  if (::syncfs(d->get()) != 0) return os_failure();
  return {};
}

Result<void> remove_tree(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) {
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
  auto out = open_file(to, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, st.st_mode & 07777);
  if (!out) return fail(out.error());
  if (auto r = copy_fd(in->get(), out->get()); !r) return r;
  if (::fchmod(out->get(), st.st_mode & 07777) != 0) return os_failure();
  return out->close();
}

Result<void> rename_replacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return os_failure();
  // A folder is in the way: move it aside under a temporary name (which set-up removes
  // should we stop half-way), put the file in its place, then remove the folder.
  fs::path aside = temp_beside(to);
  if (::rename(to.c_str(), aside.c_str()) != 0) return os_failure();
  if (::rename(from.c_str(), to.c_str()) != 0) return os_failure();
  return remove_tree(aside);
}

Result<void> make_folders(const fs::path& dir, bool* created) {
  if (created) *created = false;
  struct stat st {};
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
  if (!S_ISDIR(st.st_mode)) return fail(Error::os(EEXIST));
  if (created) *created = made;
  return {};
}

void discard_file(const fs::path& p) { ::unlink(p.c_str()); }

fs::path temp_beside(const fs::path& target) {
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ulid::make());
}

bool is_temp_name(std::string_view name) {
  // "." + name + "." + 26-character ULID + ".tmp"
  constexpr size_t kTail = 1 + 26 + 4;
  return name.size() > 1 + kTail && name.front() == '.' && name.ends_with(".tmp") && name[name.size() - kTail] == '.';
}

Result<size_t> remove_temp_files(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (errno == ENOENT) return size_t{0};
    return os_failure();
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (is_temp_name(e->d_name)) names.emplace_back(e->d_name);
  ::closedir(d);
  for (const auto& name : names)
    if (auto r = remove_tree(dir / name); !r) return fail(r.error());
  return names.size();
}

Result<void> publish(const fs::path& target, mode_t mode, const Fill& fill) {
  fs::path tmp = temp_beside(target);
  auto out = open_file(tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!out) return fail(out.error());
  Result<void> r = fill(out->get());
  if (r) r = flush_data(out->get());
  if (r) r = out->close();
  if (r && ::rename(tmp.c_str(), target.c_str()) != 0) r = os_failure();
  if (!r) {
    discard_file(tmp);
    return r;
  }
  return flush_folder(target.parent_path());
}

Result<void> replace_file(const fs::path& target, std::string_view content, ReplaceOptions options) {
  mode_t keep = 0;
  if (options.keep_mode) {
    if (auto st = lstat_of(target); st && S_ISREG(st->st_mode)) keep = st->st_mode & 07777;
  }
  return publish(target, options.mode, [&](int fd) -> Result<void> {
    if (keep && ::fchmod(fd, keep) != 0) return os_failure();
    return write_all(fd, content.data(), content.size());
  });
}

}  // namespace velmora::platform
