// Reading ZIP archives: the central directory, exact-name lookup and member contents.
//
// Guarantees:
// - Member names are the archive's bytes, unchanged; lookup compares them byte for byte
//   (no case folding, no Unicode or separator normalisation). With a name given twice,
//   the first in central-directory order wins.
// - Sizes, CRC-32 and offsets come from the central directory (ZIP64 fields included), so
//   members written with data descriptors read like any other.
// - Encrypted members are refused; so are methods other than stored, Deflate, Deflate64,
//   BZIP2, LZMA, Zstandard and XZ.
// - A member declaring more than kMaxMemberSize bytes is refused before anything is
//   allocated, and decompression that runs past the declared size stops with an error, so
//   no archive can make a read take more than the cap plus a few MiB (plus at most 256 MiB
//   of decoder state for LZMA, XZ and Zstandard members).
// - A read succeeds only when the output has exactly the declared size and CRC-32.
// - Every member's bytes, from its local header to the end of its compressed data, lie
//   apart from every other member's and before the central directory, and its local
//   header gives it the name the directory gives it; an archive that breaks either (the
//   way small archives are made to decompress to huge sizes: many members sharing one
//   run of compressed data) is refused when opened, with a text naming the member.
// - Data put in front of an archive (a self-extractor's stub) without adjusting its
//   offsets is found from the end record and skipped: such archives read like any other.
// - The end record is the last one in the file; when its comment runs past the end of the
//   file the archive is refused, never read from an earlier record. An archive of more
//   than kMaxEntries members is refused before its directory is read.
//
// An Archive is immutable after opening; its const members may be called from several
// threads at once. Opening a member and reading it are separate steps because callers tell
// "cannot be opened" (absent, encrypted, unsupported, bad header) from "cannot be read".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::package::zip {

inline constexpr uint64_t kMaxMemberSize = uint64_t{1} << 30;  // 1 GiB
// The most members an archive may have: what fits without ZIP64, many more than a package
// ever holds. More are refused from the end record, before the directory is read.
inline constexpr uint64_t kMaxEntries = 0xFFFF;

struct Entry {
  std::string name;  // raw bytes from the central directory
  uint16_t method = 0;
  uint16_t flags = 0;  // general-purpose bit flags
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header_offset = 0;
  uint32_t external_attributes = 0;

  bool encrypted() const { return (flags & 0x0001) != 0; }
  bool is_dir() const { return !name.empty() && name.back() == '/'; }
};

// A member whose local header was found sound, and which is neither encrypted nor of an
// unsupported method. Valid as long as its Archive.
struct Member {
  const Entry* entry = nullptr;
  uint64_t data_offset = 0;  // first byte of the compressed data
};

class Archive {
 public:
  // Opens the file and reads its central directory; the file stays open until the
  // Archive is destroyed.
  static Result<Archive> open(const std::filesystem::path& path);
  // Takes ownership of an open file descriptor (closed on failure too).
  static Result<Archive> open_fd(int fd);
  // An archive held in memory.
  static Result<Archive> open_memory(std::vector<uint8_t> bytes);

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  // Lowers the largest member size this archive reads (kMaxMemberSize until then), so that
  // a fuzz target's every run stays fast. Call it before reading.
  void set_member_cap(uint64_t bytes) { member_cap_ = bytes; }

  // In central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The entry whose name equals `name` byte for byte, or nullptr.
  const Entry* find(std::string_view name) const;

  // Checks encryption, method and the local header. `entry` must belong to this archive.
  Result<Member> open_member(const Entry& entry) const;

  // The whole member, its length and CRC-32 verified. A member declaring more than
  // `limit` bytes is refused before anything is allocated.
  Result<std::vector<uint8_t>> read(const Member& member, uint64_t limit = kMaxMemberSize) const;

  // Streams the member to `sink` in pieces of at most 1 MiB, with bounded memory. The
  // CRC-32 is known only at the end: until read_to returns success, what the sink received
  // is unverified. An error from the sink ends the read and is returned unchanged.
  Result<void> read_to(const Member& member, const std::function<Result<void>(std::span<const uint8_t>)>& sink) const;

  class Source;  // where the archive's bytes come from

 private:
  explicit Archive(std::unique_ptr<Source> source);
  Result<void> load_directory();
  Result<void> check_layout() const;

  std::unique_ptr<Source> source_;
  std::vector<Entry> entries_;
  uint64_t directory_offset_ = 0;  // where the central directory starts in the file
  std::vector<uint32_t> by_name_;  // indexes into entries_, sorted by name, then position
  uint64_t member_cap_ = kMaxMemberSize;
};

}  // namespace velmora::package::zip
