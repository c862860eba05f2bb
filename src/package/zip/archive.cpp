// ZIP reader: finds the end-of-central-directory record (and its ZIP64 form), parses the
// central directory into Entries, checks a member's local header when it is opened, and
// streams its data through the method's decoder while counting bytes and CRC-32.
//
// Every offset and length read from the archive is checked against the archive's size
// before it is used, so a damaged or hostile archive yields an error, never a read outside
// the file or an allocation larger than the central directory or the member cap.
#include "package/zip/archive.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "package/zip/codecs.h"
#include "platform/file_io.h"

namespace velmora::package::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kFilePiece = size_t{1} << 20;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t u64(const uint8_t* p) { return uint64_t{u32(p)} | (uint64_t{u32(p + 4)} << 32); }

// "1 GiB", "64 MiB", or bytes when neither divides.
std::string size_text(uint64_t n) {
  if (n % (uint64_t{1} << 30) == 0) return fmt::format("{} GiB", n >> 30);
  if (n % (uint64_t{1} << 20) == 0) return fmt::format("{} MiB", n >> 20);
  return fmt::format("{} bytes", n);
}

Error not_a_zip() { return Error("zip: not a ZIP archive (no end of central directory)"); }
Error damaged_directory() { return Error("zip: damaged central directory"); }

// Applies a ZIP64 extended-information extra field (id 1) to the entry: it holds, in this
// order, each of the original size, compressed size and local header offset whose 32-bit
// field is 0xFFFFFFFF. Other extra fields are skipped. False when the extras are malformed.
bool apply_zip64(Entry& e, const uint8_t* p, size_t n, bool big_usize, bool big_csize, bool big_offset) {
  while (n >= 4) {
    uint16_t id = u16(p);
    uint16_t len = u16(p + 2);
    if (len > n - 4) return false;
    if (id == 0x0001) {
      const uint8_t* q = p + 4;
      size_t left = len;
      auto take = [&](uint64_t& field) {
        if (left < 8) return false;
        field = u64(q);
        q += 8;
        left -= 8;
        return true;
      };
      if (big_usize && !take(e.uncompressed_size)) return false;
      if (big_csize && !take(e.compressed_size)) return false;
      if (big_offset && !take(e.local_header_offset)) return false;
      return true;
    }
    p += 4 + len;
    n -= 4 + len;
  }
  return true;
}

// Filling a large fresh buffer costs one page fault per 4 KiB page; asking for huge pages
// halves the time a big member takes to read. Only a hint: failure changes nothing.
void advise_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// The archive's bytes: a file read with pread (so reads need no shared position and may
// run from several threads) or a buffer in memory.
class Archive::Source {
 public:
  explicit Source(platform::Fd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  explicit Source(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  uint64_t size() const { return size_; }

  // Exactly out.size() bytes at `offset`.
  Result<void> read_exact(uint64_t offset, std::span<uint8_t> out) const {
    if (offset > size_ || out.size() > size_ - offset) return fail("zip: archive ends early");
    if (!fd_.valid()) {
      std::copy_n(bytes_.data() + offset, out.size(), out.data());
      return {};
    }
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_.get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(Error::os(errno).prefixed("zip: reading the archive failed"));
      if (n == 0) return fail("zip: archive ends early");
      done += static_cast<size_t>(n);
    }
    return {};
  }

  // Between 1 and `len` bytes at `offset` (len > 0): a view of the memory buffer, or up to
  // 1 MiB of the file read into `scratch`.
  Result<std::span<const uint8_t>> piece(uint64_t offset, uint64_t len, std::vector<uint8_t>& scratch) const {
    if (!fd_.valid()) {
      if (offset > size_ || len > size_ - offset) return fail("zip: archive ends early");
      return std::span<const uint8_t>(bytes_.data() + offset, static_cast<size_t>(len));
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, kFilePiece));
    scratch.resize(n);
    auto r = read_exact(offset, scratch);
    if (!r) return fail(r.error());
    return std::span<const uint8_t>(scratch);
  }

 private:
  platform::Fd fd_;  // none for an archive in memory
  std::vector<uint8_t> bytes_;
  uint64_t size_ = 0;
};

Archive::Archive(std::unique_ptr<Source> source) : source_(std::move(source)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Result<Archive> Archive::open(const std::filesystem::path& path) {
  struct stat st {};
  auto fd = platform::open_for_reading(path, st);
  if (!fd) return fail(fd.error().prefixed(fmt::format("zip: cannot open {}", path.string())));
  if (!S_ISREG(st.st_mode)) return fail(fmt::format("zip: cannot open {}: not a regular file", path.string()));
  return open_fd(fd->release());
}

Result<Archive> Archive::open_fd(int fd) {
  platform::Fd owned(fd);
  struct stat st {};
  if (::fstat(owned.get(), &st) != 0) return fail(Error::os(errno).prefixed("zip: reading the archive failed"));
  Archive archive(std::make_unique<Source>(std::move(owned), static_cast<uint64_t>(st.st_size)));
  auto r = archive.load_directory();
  if (!r) return fail(r.error());
  return archive;
}

Result<Archive> Archive::open_memory(std::vector<uint8_t> bytes) {
  Archive archive(std::make_unique<Source>(std::move(bytes)));
  auto r = archive.load_directory();
  if (!r) return fail(r.error());
  return archive;
}

namespace {

// What the end record (or its ZIP64 form) says about the central directory.
struct DirectoryEnd {
  uint64_t disk = 0, cd_disk = 0, count_here = 0, count = 0, cd_size = 0, cd_offset = 0;
  uint64_t limit = 0;  // where the end record(s) begin: the directory ends there
};

// The end record is the last signature in the last 22 bytes plus the largest comment.
// Only that one counts: when its comment runs past the end of the file the archive is
// refused, never read from an earlier signature, since readers that did so disagreed on
// which members such an archive holds.
Result<DirectoryEnd> read_end_record(const Archive::Source& source) {
  const uint64_t size = source.size();
  if (size < kEndSize) return fail(not_a_zip());
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxComment));
  std::vector<uint8_t> tail(tail_len);
  if (auto r = source.read_exact(size - tail_len, tail); !r) return fail(r.error());
  std::optional<size_t> at;
  for (size_t i = tail_len - kEndSize + 1; i-- > 0;) {
    if (u32(&tail[i]) == kEndSig) {
      at = i;
      break;
    }
  }
  if (!at) return fail(not_a_zip());
  const uint8_t* end = &tail[*at];
  if (*at + kEndSize + u16(end + 20) > tail_len)
    return fail("zip: damaged end of central directory (its comment runs past the end of the archive)");
  return DirectoryEnd{u16(end + 4),  u16(end + 6),  u16(end + 8),         u16(end + 10),
                      u32(end + 12), u32(end + 16), size - tail_len + *at};
}

// When a ZIP64 locator stands right before the end record, the ZIP64 end record replaces
// the record's fields. The locator's offset is off by whatever was put in front of the
// archive; the ZIP64 record then stands right before the locator.
Result<void> apply_zip64_end(const Archive::Source& source, DirectoryEnd& d) {
  if (d.limit < kEnd64LocatorSize) return {};
  uint8_t loc[kEnd64LocatorSize];
  if (auto r = source.read_exact(d.limit - kEnd64LocatorSize, loc); !r) return r;
  if (u32(loc) != kEnd64LocatorSig) return {};
  if (u32(loc + 4) != 0 || u32(loc + 16) > 1) return fail("zip: archives split over several disks are not supported");
  const uint64_t limit = d.limit - kEnd64LocatorSize;
  uint8_t e64[kEnd64Size];
  auto end64_at = [&](uint64_t pos) -> Result<bool> {
    if (pos > limit || kEnd64Size > limit - pos) return false;
    if (auto r = source.read_exact(pos, e64); !r) return fail(r.error());
    return u32(e64) == kEnd64Sig;
  };
  uint64_t pos = u64(loc + 8);
  auto found = end64_at(pos);
  if (found && !*found && limit >= kEnd64Size) found = end64_at(pos = limit - kEnd64Size);
  if (!found) return fail(found.error());
  if (!*found) return fail(damaged_directory());
  d = {u32(e64 + 16), u32(e64 + 20), u64(e64 + 24), u64(e64 + 32), u64(e64 + 40), u64(e64 + 48), pos};
  return {};
}

// Where the directory starts, and by how much every offset in it is to be shifted. It
// normally starts where the end record says. When data was put in front of the archive
// (a self-extractor's stub) without adjusting the offsets, it starts that much later:
// right before the end record(s), which is where it must end.
Result<uint64_t> locate_directory(const Archive::Source& source, DirectoryEnd& d) {
  if (d.disk != 0 || d.cd_disk != 0 || d.count_here != d.count)
    return fail("zip: archives split over several disks are not supported");
  if (d.count > kMaxEntries)
    return fail(fmt::format("zip: the archive has {} members, more than the {} it may have", d.count, kMaxEntries));
  if (d.cd_size > d.limit || d.count > d.cd_size / kCentralSize) return fail(damaged_directory());
  auto directory_at = [&](uint64_t pos) -> Result<bool> {
    if (pos > d.limit || d.cd_size > d.limit - pos) return false;
    if (d.count == 0) return true;
    uint8_t sig[4];
    if (auto r = source.read_exact(pos, sig); !r) return fail(r.error());
    return u32(sig) == kCentralSig;
  };
  auto declared = directory_at(d.cd_offset);
  if (!declared) return fail(declared.error());
  if (*declared) return 0;
  const uint64_t actual = d.limit - d.cd_size;
  if (actual <= d.cd_offset) return fail(damaged_directory());
  auto shifted = directory_at(actual);
  if (!shifted) return fail(shifted.error());
  if (!*shifted) return fail(damaged_directory());
  const uint64_t base = actual - d.cd_offset;
  d.cd_offset = actual;
  return base;
}

// The directory's `count` entries, their local header offsets shifted by `base`.
Result<std::vector<Entry>> parse_entries(std::span<const uint8_t> cd, uint64_t count, uint64_t base) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(count));
  size_t pos = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (cd.size() - pos < kCentralSize) return fail(damaged_directory());
    const uint8_t* p = cd.data() + pos;
    if (u32(p) != kCentralSig) return fail(damaged_directory());
    size_t name_len = u16(p + 28), extra_len = u16(p + 30), comment_len = u16(p + 32);
    if (cd.size() - pos - kCentralSize < name_len + extra_len + comment_len) return fail(damaged_directory());
    Entry e;
    e.flags = u16(p + 8);
    e.method = u16(p + 10);
    e.crc32 = u32(p + 16);
    e.compressed_size = u32(p + 20);
    e.uncompressed_size = u32(p + 24);
    e.external_attributes = u32(p + 38);
    e.local_header_offset = u32(p + 42);
    e.name.assign(reinterpret_cast<const char*>(p + kCentralSize), name_len);
    if (!apply_zip64(e, p + kCentralSize + name_len, extra_len, e.uncompressed_size == 0xFFFFFFFF,
                     e.compressed_size == 0xFFFFFFFF, e.local_header_offset == 0xFFFFFFFF))
      return fail(damaged_directory());
    e.local_header_offset = e.local_header_offset > UINT64_MAX - base ? UINT64_MAX : e.local_header_offset + base;
    entries.push_back(std::move(e));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  return entries;
}

}  // namespace

Result<void> Archive::load_directory() {
  auto end = read_end_record(*source_);
  if (!end) return fail(end.error());
  if (auto r = apply_zip64_end(*source_, *end); !r) return r;
  auto base = locate_directory(*source_, *end);
  if (!base) return fail(base.error());
  directory_offset_ = end->cd_offset;

  std::vector<uint8_t> cd(static_cast<size_t>(end->cd_size));
  if (auto r = source_->read_exact(end->cd_offset, cd); !r) return r;
  auto entries = parse_entries(cd, end->count, *base);
  if (!entries) return fail(entries.error());
  entries_ = std::move(*entries);
  if (auto layout = check_layout(); !layout) return layout;

  by_name_.resize(entries_.size());
  for (uint32_t i = 0; i < by_name_.size(); ++i) by_name_[i] = i;
  std::stable_sort(by_name_.begin(), by_name_.end(),
                   [&](uint32_t a, uint32_t b) { return entries_[a].name < entries_[b].name; });
  return {};
}

Result<void> Archive::check_layout() const {
  // Members whose local header is unreadable or whose data runs past the end are left out
  // here: open_member reports them as damaged when someone asks for them.
  struct Extent {
    uint64_t begin, end;
    const Entry* entry;
  };
  std::vector<Extent> extents;
  extents.reserve(entries_.size());
  const uint64_t size = source_->size();
  std::string local_name;
  for (const Entry& e : entries_) {
    const uint64_t at = e.local_header_offset;
    uint8_t h[kLocalSize];
    if (at > size || kLocalSize > size - at) continue;
    if (auto r = source_->read_exact(at, h); !r) return r;
    if (u32(h) != kLocalSig) continue;
    const uint64_t name_len = u16(h + 26);
    const uint64_t data = at + kLocalSize + name_len + u16(h + 28);
    if (data > size || e.compressed_size > size - data) continue;
    local_name.resize(name_len);
    auto r = source_->read_exact(at + kLocalSize,
                                 std::span<uint8_t>(reinterpret_cast<uint8_t*>(local_name.data()), local_name.size()));
    if (!r) return r;
    if (local_name != e.name)
      return fail(fmt::format("zip: member {} is named {} in its local header", e.name, local_name));
    extents.push_back({at, data + e.compressed_size, &e});
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.begin < b.begin; });
  for (size_t i = 0; i < extents.size(); ++i) {
    if (i + 1 < extents.size() && extents[i].end > extents[i + 1].begin)
      return fail(fmt::format("zip: member {} overlaps member {}", extents[i].entry->name, extents[i + 1].entry->name));
    if (extents[i].end > directory_offset_)
      return fail(fmt::format("zip: member {} overlaps the central directory", extents[i].entry->name));
  }
  return {};
}

const Entry* Archive::find(std::string_view name) const {
  auto it = std::lower_bound(by_name_.begin(), by_name_.end(), name,
                             [&](uint32_t i, std::string_view n) { return entries_[i].name < n; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

Result<Member> Archive::open_member(const Entry& e) const {
  if (e.encrypted()) return fail(fmt::format("zip: member {} is encrypted", e.name));
  if (!method_supported(e.method))
    return fail(fmt::format("zip: member {} uses unsupported compression method {}", e.name, e.method));
  uint8_t h[kLocalSize];
  auto damaged = [&] { return fail(fmt::format("zip: damaged local header of {}", e.name)); };
  if (e.local_header_offset > source_->size() || kLocalSize > source_->size() - e.local_header_offset) return damaged();
  auto r = source_->read_exact(e.local_header_offset, h);
  if (!r) return fail(r.error());
  if (u32(h) != kLocalSig) return damaged();
  if (u16(h + 6) & 0x0001) return fail(fmt::format("zip: member {} is encrypted", e.name));
  uint64_t data = e.local_header_offset + kLocalSize + u16(h + 26) + u16(h + 28);
  if (data > source_->size() || e.compressed_size > source_->size() - data)
    return fail(fmt::format("zip: member {} runs past the end of the archive", e.name));
  return Member{&e, data};
}

Result<std::vector<uint8_t>> Archive::read(const Member& m, uint64_t limit) const {
  limit = std::min(limit, member_cap_);
  if (m.entry->uncompressed_size > limit)
    return fail(fmt::format("zip: member {} declares {} bytes, more than the {} limit", m.entry->name,
                            m.entry->uncompressed_size, size_text(limit)));
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(m.entry->uncompressed_size));
  advise_huge_pages(out.data(), out.capacity());
  auto r = read_to(m, [&](std::span<const uint8_t> piece) -> Result<void> {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  });
  if (!r) return fail(r.error());
  return out;
}

Result<void> Archive::read_to(const Member& m,
                              const std::function<Result<void>(std::span<const uint8_t>)>& sink) const {
  const Entry& e = *m.entry;
  if (e.uncompressed_size > member_cap_)
    return fail(fmt::format("zip: member {} declares {} bytes, more than the {} limit", e.name, e.uncompressed_size,
                            size_text(member_cap_)));
  uint64_t in_offset = m.data_offset;
  uint64_t in_left = e.compressed_size;
  std::vector<uint8_t> scratch;
  Input in = [&]() -> Result<std::span<const uint8_t>> {
    if (in_left == 0) return std::span<const uint8_t>();
    auto piece = source_->piece(in_offset, in_left, scratch);
    if (!piece) return piece;
    in_offset += piece->size();
    in_left -= piece->size();
    return piece;
  };
  uint64_t total = 0;
  uLong crc = crc32_z(0, nullptr, 0);
  Sink out = [&](std::span<const uint8_t> piece) -> Result<void> {
    total += piece.size();
    if (total > e.uncompressed_size)
      return fail(fmt::format("zip: member {} holds more than its declared {} bytes", e.name, e.uncompressed_size));
    crc = crc32_z(crc, piece.data(), piece.size());
    return sink(piece);
  };
  auto r = decode(e.method, e.name, e.uncompressed_size, (e.flags & 0x0002) != 0, in, out);
  if (!r) return r;
  if (total != e.uncompressed_size)
    return fail(
        fmt::format("zip: member {} holds {} bytes, fewer than its declared {}", e.name, total, e.uncompressed_size));
  if (crc != e.crc32) return fail(fmt::format("zip: CRC-32 mismatch in {}", e.name));
  return {};
}

}  // namespace velmora::package::zip
