// Folder tree, hashing and the content store.
#include "storage/storage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "base/ulid.h"

namespace velmora::storage {
namespace {

constexpr size_t kChunk = 64 * 1024;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

struct DigestDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

std::string to_hex(const unsigned char* d, unsigned n) {
  static const char* hex = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (unsigned i = 0; i < n; ++i) {
    out[2 * i] = hex[d[i] >> 4];
    out[2 * i + 1] = hex[d[i] & 15];
  }
  return out;
}

Result<void> make_dirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return fail(Error::os(ec));
  if (!fs::is_directory(p, ec)) return fail(Error::os(ENOTDIR));
  return {};
}

// A name for a temporary file beside `target` that no other writer picks.
fs::path temp_beside(const fs::path& target) {
  return target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ulid::make());
}

Result<void> write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

// Copies the whole of `in` (from offset 0) into `out`: in-kernel when possible.
Result<void> copy_fd(int in, int out) {
  off_t off = 0;
  for (;;) {
    ssize_t n = ::copy_file_range(in, &off, out, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return fail(Error::os(errno));
    break;  // fall back to a byte copy from where the kernel copy stopped
  }
  std::vector<char> buf(kChunk * 16);
  for (;;) {
    ssize_t n = ::pread(in, buf.data(), buf.size(), off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) return {};
    if (auto r = write_all(out, buf.data(), static_cast<size_t>(n)); !r) return r;
    off += n;
  }
}

// Creates a temporary file beside `target`, lets `fill` write it, and renames it into place.
// On any failure the temporary file is removed and nothing appears under `target`.
template <class Fill>
Result<void> publish(const fs::path& target, unsigned mode, Fill fill) {
  fs::path tmp = temp_beside(target);
  Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (out.get() < 0) return fail(Error::os(errno));
  Result<void> r = fill(out.get());
  if (r && ::close(out.release()) != 0) r = fail(Error::os(errno));
  if (r && ::rename(tmp.c_str(), target.c_str()) != 0) r = fail(Error::os(errno));
  if (!r) ::unlink(tmp.c_str());
  return r;
}

}  // namespace

Result<fs::path> ensure_library_dir(const platform::Paths& paths) {
  auto home = paths.home();
  if (!home) return fail("HOME dir not available");
  fs::path library = *home / "Velmora" / "Library";
  for (const fs::path& dir : {library, library / "content", library / "thumbs", library / "previews",
                              library / "packages"}) {
    if (auto r = make_dirs(dir); !r) return fail(fmt::format("creating {}", dir.string()));
  }
  if (auto r = make_dirs(*home / "Velmora" / "Inbox"); !r) return fail(r.error());
  return library;
}

fs::path content_path(const fs::path& library_dir, std::string_view address) {
  // Two characters, not two bytes: an address is expected to be ASCII, but a UTF-8 lead
  // byte must not be split from its continuation bytes.
  size_t cut = 0;
  for (int chars = 0; chars < 2 && cut < address.size(); ++chars) {
    ++cut;
    while (cut < address.size() && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) ++cut;
  }
  return library_dir / "content" / std::string(address.substr(0, cut)) / std::string(address);
}

std::string sha256_hex(const void* data, size_t size) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data, size, d, &n, EVP_sha256(), nullptr);
  return to_hex(d, n);
}

Result<std::string> intern_file(const fs::path& library_dir, const fs::path& source) {
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(fmt::format("opening {}", source.string()));
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return fail(Error::os(errno));
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(kChunk);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &len);
  std::string address = to_hex(d, len);

  fs::path target = content_path(library_dir, address);
  struct stat existing{};
  if (::stat(target.c_str(), &existing) == 0) return address;
  if (auto r = make_dirs(target.parent_path()); !r) return fail(r.error());
  auto copied = publish(target, st.st_mode & 07777, [&](int out) -> Result<void> {
    if (::fchmod(out, st.st_mode & 07777) != 0) return fail(Error::os(errno));
    return copy_fd(in.get(), out);
  });
  if (!copied) return fail(fmt::format("copying to {}", target.string()));
  return address;
}

Result<void> store_bytes(const fs::path& library_dir, std::string_view address, const void* data, size_t size) {
  fs::path target = content_path(library_dir, address);
  struct stat existing{};
  if (::stat(target.c_str(), &existing) == 0) return {};
  if (auto r = make_dirs(target.parent_path()); !r) return r;
  auto written = publish(target, 0666, [&](int out) { return write_all(out, static_cast<const char*>(data), size); });
  if (!written) return fail(fmt::format("writing {}", target.string()));
  return {};
}

Result<uint64_t> library_bytes(const fs::path& folder) {
  std::error_code ec;
  uint64_t total = 0;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  if (ec) return fail(Error::os(ec));
  for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(Error::os(ec));
    auto status = it->symlink_status(ec);
    if (ec) return fail(Error::os(ec));
    if (!fs::is_regular_file(status)) continue;
    uint64_t size = it->file_size(ec);
    if (ec) return fail(Error::os(ec));
    total = size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max() : total + size;
  }
  if (ec) return fail(Error::os(ec));
  return total;
}

Result<std::string> read_file(const fs::path& p) {
  Fd in(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(Error::os(errno));
  std::string out;
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

Result<void> replace_file(const fs::path& target, std::string_view content, unsigned mode) {
  return publish(target, mode, [&](int out) -> Result<void> {
    // A fresh file gets `mode`; an existing one keeps its permission bits.
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0 && ::fchmod(out, st.st_mode & 07777) != 0) return fail(Error::os(errno));
    return write_all(out, content.data(), content.size());
  });
}

}  // namespace velmora::storage
