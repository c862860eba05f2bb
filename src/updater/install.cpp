// Unpacking the update archive with libarchive and replacing the program atomically.
#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <memory>

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "velmora";

struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(Error::os(errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::string_view entry_name(archive_entry* entry) {
  const char* p = archive_entry_pathname(entry);
  std::string_view name = p ? p : "";
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  return name;
}

// Writes the archive's `velmora` to `out`; fails when the archive cannot be read or has none.
Result<void> extract_program(std::string_view bytes, const fs::path& out) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  if (!a) return fail("the update archive cannot be read");
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  auto unreadable = [&] {
    const char* why = archive_error_string(a.get());
    return fail(fmt::format("the update archive cannot be read: {}", why ? why : "unknown format"));
  };
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return unreadable();
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return fail("the update archive holds no program `velmora`");
    if (rc < ARCHIVE_WARN) return unreadable();
    if (entry_name(entry) == kProgram && archive_entry_filetype(entry) == AE_IFREG) break;
  }
  Fd file{::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700)};
  if (file.fd < 0) return fail(fmt::format("writing {}", out.string()));
  char buf[64 * 1024];
  for (;;) {
    la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) return unreadable();
    if (!write_all(file.fd, buf, static_cast<size_t>(n))) return fail(fmt::format("writing {}", out.string()));
  }
  if (::fchmod(file.fd, 0755) != 0 || ::fsync(file.fd) != 0) return fail(fmt::format("writing {}", out.string()));
  return {};
}

bool is_elf(const fs::path& p) {
  Fd file{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  char magic[4] = {};
  return file.fd >= 0 && ::read(file.fd, magic, 4) == 4 && std::string_view(magic, 4) == "\x7f" "ELF";
}

void sync_folder(const fs::path& dir) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace

Result<fs::path> running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error::os(ec));
  // Once replaced, the running image's link reads "{path} (deleted)".
  std::string s = exe.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.size() > kDeleted.size() && s.ends_with(kDeleted)) s.resize(s.size() - kDeleted.size());
  return fs::path(s);
}

Result<void> install_program(std::string_view archive, const fs::path& target) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string tmpl = (dir / ".velmora-update-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return fail(fmt::format("creating {}", (dir / ".velmora-update-XXXXXX").string()));
  ScratchFolder scratch{tmpl};
  fs::path unpacked = scratch.path / kProgram;
  if (auto r = extract_program(archive, unpacked); !r) return r;
  if (!is_elf(unpacked)) return fail("the update's program `velmora` is not a Linux executable");
  if (::rename(unpacked.c_str(), target.c_str()) != 0) return fail(fmt::format("replacing {}", target.string()));
  sync_folder(dir);
  return {};
}

}  // namespace velmora::updater
