// Unpacking the update archive with libarchive and replacing the program durably through
// the file layer's replace_file_with().
#include "updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/file_io.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "velmora";
constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";
constexpr size_t kBlock = 64 * 1024;

std::string_view entry_name(archive_entry* entry) {
  const char* p = archive_entry_pathname(entry);
  std::string_view name = p ? p : "";
  while (name.substr(0, 2) == "./") name.remove_prefix(2);
  return name;
}

// Writes the archive's `velmora` to `out` as an executable; fails when the archive cannot
// be read, has none, or it is no Linux executable. `writing` is the text of a write error.
Result<void> extract_program(int archive_fd, int out, const std::string& writing) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  if (!a) return fail("the update archive cannot be read");
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  auto unreadable = [&] {
    const char* why = archive_error_string(a.get());
    return fail(fmt::format("the update archive cannot be read: {}", why ? why : "unknown format"));
  };
  if (archive_read_open_fd(a.get(), archive_fd, kBlock) != ARCHIVE_OK) return unreadable();
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) return fail("the update archive holds no program `velmora`");
    if (rc < ARCHIVE_WARN) return unreadable();
    if (entry_name(entry) == kProgram && archive_entry_filetype(entry) == AE_IFREG) break;
  }
  std::vector<char> buf(kBlock);
  std::string head;  // the first bytes, for the executable check
  for (;;) {
    la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) return unreadable();
    if (head.size() < kElfMagic.size()) head.append(buf.data(), std::min<size_t>(kElfMagic.size() - head.size(), n));
    if (auto w = platform::write_all(out, buf.data(), static_cast<size_t>(n)); !w)
      return fail(w.error().context(writing));
  }
  if (head != kElfMagic) return fail("the update's program `velmora` is not a Linux executable");
  if (::fchmod(out, 0755) != 0) return fail(Error::os(errno).context(writing));
  return {};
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

Result<void> install_program(int archive_fd, const fs::path& target) {
  std::string writing = fmt::format("writing {}", target.string());
  std::optional<Error> unpacking;  // the archive's own failure, as opposed to the file layer's
  auto r = platform::replace_file_with(target, 0700, [&](int out) -> Result<void> {
    auto done = extract_program(archive_fd, out, writing);
    if (!done) unpacking = done.error();
    return done;
  });
  if (unpacking) return fail(*unpacking);
  if (!r) return fail(r.error().prefixed(fmt::format("replacing {}", target.string())));
  return {};
}

}  // namespace velmora::updater
