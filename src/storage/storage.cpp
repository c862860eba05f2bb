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

#include "platform/file_io.h"

namespace velmora::storage {
namespace {

constexpr size_t kChunk = 64 * 1024;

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

}  // namespace

Result<fs::path> ensure_library_dir(const platform::Paths& paths) {
  auto home = paths.home();
  if (!home) return fail("HOME dir not available");
  fs::path library = *home / "Velmora" / "Library";
  for (const fs::path& dir : {library, library / "content", library / "thumbs", library / "previews",
                              library / "packages"}) {
    if (auto r = platform::make_folders(dir); !r) return fail(fmt::format("creating {}", dir.string()));
  }
  if (auto r = platform::make_folders(*home / "Velmora" / "Inbox"); !r) return fail(r.error());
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
  auto in = platform::open_file(source, O_RDONLY);
  if (!in) return fail(fmt::format("opening {}", source.string()));
  struct stat st{};
  if (::fstat(in->get(), &st) != 0) return fail(Error::os(errno));
  ::posix_fadvise(in->get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> buf(kChunk);
  for (;;) {
    auto n = platform::read_some(in->get(), buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), *n);
  }
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), d, &len);
  std::string address = to_hex(d, len);

  fs::path target = content_path(library_dir, address);
  if (platform::exists(target)) return address;
  if (auto r = platform::make_folders(target.parent_path()); !r) return fail(r.error());
  auto copied = platform::publish(target, st.st_mode & 07777, [&](int out) -> Result<void> {
    if (::fchmod(out, st.st_mode & 07777) != 0) return fail(Error::os(errno));
    if (::lseek(in->get(), 0, SEEK_SET) != 0) return fail(Error::os(errno));
    return platform::copy_fd(in->get(), out);
  });
  if (!copied) return fail(fmt::format("copying to {}", target.string()));
  return address;
}

Result<void> store_bytes(const fs::path& library_dir, std::string_view address, const void* data, size_t size) {
  fs::path target = content_path(library_dir, address);
  if (platform::exists(target)) return {};
  if (auto r = platform::make_folders(target.parent_path()); !r) return r;
  auto written = platform::publish(target, 0666, [&](int out) { return platform::write_all(out, data, size); });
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

}  // namespace velmora::storage
