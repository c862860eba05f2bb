// ZIP writer: each member's local header, then its Deflate data compressed straight into
// the growing buffer, then the header's sizes patched in; the central directory grows in a
// second buffer and is appended by finish(). All sizes and the CRC-32 are known before the
// central directory is written, so no data descriptors are needed.
#include "package/zip/writer.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace velmora::package::zip {
namespace {

// Every check below uses >= rather than >, so no 32-bit size or offset field written by this file
// ever holds exactly this value.
constexpr uint64_t kZip32Limit = 0xFFFFFFFF;        // the value itself is ZIP64's marker
constexpr uint16_t kVersionNeeded = 20;             // 2.0: Deflate
constexpr uint16_t kVersionMadeBy = (3 << 8) | 20;  // Unix, 2.0
// The Unix mode sits in the high 16 bits of the external attributes; octal 0100644 is a regular
// file with permissions 644.
constexpr uint32_t kExternalAttributes = 0100644u << 16;
constexpr uint16_t kUtf8Flag = 0x0800;
// The output vector grows by this much before each deflate call and is trimmed back to what zlib
// actually wrote.
constexpr size_t kDeflatePiece = size_t{256} << 10;

// Little-endian, low byte first: 0x1234 is pushed as 0x34, then 0x12.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, static_cast<uint16_t>(x));
  put16(v, static_cast<uint16_t>(x >> 16));
}
// Overwrites four bytes that were already pushed, little-endian; `at` + 4 must not exceed
// v.size().
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// Deflates `data` at level 6 onto the end of `out`; false if zlib fails.
bool deflate_into(std::vector<uint8_t>& out, std::span<const uint8_t> data) {
  z_stream zs{};
  // A negative window size makes zlib write raw Deflate, with no zlib header or Adler-32 trailer,
  // which is what ZIP method 8 stores.
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Calls deflateEnd on every return path, including the early false returns.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, deflateEnd);
  size_t fed = 0;
  int rc;
  // Empty data still runs this loop once with n = 0 and last set, so Z_FINISH emits an empty final
  // block and the member decodes to zero bytes.
  do {
    // avail_in is a uInt, so input is fed in slices of at most UINT_MAX bytes; Z_FINISH goes only
    // with the last slice.
    size_t n = std::min<size_t>(data.size() - fed, UINT_MAX);
    zs.next_in = const_cast<Bytef*>(data.data() + fed);
    zs.avail_in = static_cast<uInt>(n);
    bool last = fed + n == data.size();
    // The inner loop repeats while zlib filled the whole piece, since output may still be pending,
    // and, on the last slice, until the stream has ended.
    do {
      size_t at = out.size();
      out.resize(at + kDeflatePiece);
      zs.next_out = out.data() + at;
      zs.avail_out = static_cast<uInt>(kDeflatePiece);
      rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      out.resize(out.size() - zs.avail_out);
      if (rc == Z_STREAM_ERROR) return false;
    } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
    fed += n;
  } while (fed < data.size());
  // Success only when zlib reported the end of the stream.
  return rc == Z_STREAM_END;
}

}  // namespace

bool is_safe_segment(std::string_view segment) {
  if (segment.empty() || segment == "." || segment == ".." || segment.size() > kMaxSegment) return false;
  for (size_t i = 0; i < segment.size(); ++i) {
    const auto c = static_cast<unsigned char>(segment[i]);
    // Bytes are compared unsigned, so UTF-8 lead and continuation bytes pass here and only C0, DEL
    // and the separators are refused.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    // U+0080..U+009F, the C1 controls, are 0xC2 0x80..0x9F in UTF-8.
    if (c == 0xC2 && i + 1 < segment.size()) {
      const auto next = static_cast<unsigned char>(segment[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool is_safe_member_name(std::string_view name) {
  for (size_t start = 0;;) {
    const size_t slash = name.find('/', start);
    // A count of npos takes the rest of the name. An empty name, a leading or trailing "/" or
    // "a//b" all yield an empty segment and are refused.
    if (!is_safe_segment(name.substr(start, slash == std::string_view::npos ? slash : slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// floor<days> on system_clock counts from midnight UTC, so hms is the UTC time of day.
Writer::Writer(std::chrono::system_clock::time_point mtime) {
  using namespace std::chrono;
  auto day = floor<days>(mtime);
  year_month_day ymd(day);
  hh_mm_ss hms(floor<seconds>(mtime - day));
  int year = static_cast<int>(ymd.year());
  // The DOS date keeps the year as a 7-bit offset from 1980, so only 1980 to 2107 fit.
  if (year < 1980 || year > 2107) {
    dos_date_ = (1 << 5) | 1;  // 1980-01-01
    dos_time_ = 0;
    return;
  }
  // Year offset in bits 9 to 15, month in 5 to 8, day in 0 to 4. The time keeps seconds halved, so
  // 13:45:31 becomes (13 << 11) | (45 << 5) | 15 = 28079.
  dos_date_ = static_cast<uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                    static_cast<unsigned>(ymd.day()));
  dos_time_ =
      static_cast<uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) | (hms.seconds().count() / 2));
}

Result<void> Writer::add(std::string_view name, std::span<const uint8_t> data) {
  if (name.size() > 0xFFFF) return fail("zip: a member name is longer than 65535 bytes");
  if (!is_safe_member_name(name)) return fail(fmt::format("zip: unsafe member name {}", name));
  if (data.size() >= kZip32Limit)
    return fail(fmt::format("zip: member {} is 4 GiB or larger, which needs ZIP64", name));
  const uint64_t offset = out_.size();
  if (offset >= kZip32Limit) return fail("zip: archive reaches 4 GiB, which needs ZIP64");
  // Sets the UTF-8 flag only when some byte is 0x80 or above.
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const uint16_t flags = ascii ? 0 : kUtf8Flag;
  // crc32_z(0, nullptr, 0) gives the initial CRC value; the CRC is taken over the uncompressed
  // data before any header byte is written.
  const uint32_t crc = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));

  put32(out_, 0x04034b50);
  put16(out_, kVersionNeeded);
  put16(out_, flags);
  put16(out_, 8);
  put16(out_, dos_time_);
  put16(out_, dos_date_);
  put32(out_, crc);
  // Remembers where the compressed size goes, so it can be patched once deflate_into has run.
  const size_t sizes_at = out_.size();
  put32(out_, 0);  // compressed size, patched below
  put32(out_, static_cast<uint32_t>(data.size()));
  put16(out_, static_cast<uint16_t>(name.size()));
  put16(out_, 0);
  out_.insert(out_.end(), name.begin(), name.end());
  const size_t data_at = out_.size();
  // Only out_ has changed so far, so truncating it to `offset` drops the partial header and data
  // and leaves the archive as it was.
  if (!deflate_into(out_, data)) {
    out_.resize(offset);
    return fail(fmt::format("zip: compressing {} failed", name));
  }
  const uint64_t compressed = out_.size() - data_at;
  // Both the member's compressed size and the archive's total length must stay below the limit,
  // since the next member's offset is stored in 32 bits.
  if (compressed >= kZip32Limit || out_.size() >= kZip32Limit) {
    out_.resize(offset);
    return fail(fmt::format("zip: member {} makes the archive reach 4 GiB, which needs ZIP64", name));
  }
  set32(out_, sizes_at, static_cast<uint32_t>(compressed));

  // The central record is written only after every check has passed, so central_ and count_ always
  // describe exactly the members in out_.
  put32(central_, 0x02014b50);
  put16(central_, kVersionMadeBy);
  put16(central_, kVersionNeeded);
  put16(central_, flags);
  put16(central_, 8);
  put16(central_, dos_time_);
  put16(central_, dos_date_);
  put32(central_, crc);
  put32(central_, static_cast<uint32_t>(compressed));
  put32(central_, static_cast<uint32_t>(data.size()));
  put16(central_, static_cast<uint16_t>(name.size()));
  put16(central_, 0);  // extra field length
  put16(central_, 0);  // comment length
  put16(central_, 0);  // disk number
  put16(central_, 0);  // internal attributes
  put32(central_, kExternalAttributes);
  // The offset of this member's local header, taken before it was written.
  put32(central_, static_cast<uint32_t>(offset));
  central_.insert(central_.end(), name.begin(), name.end());
  ++count_;
  return {};
}

Result<std::vector<uint8_t>> Writer::finish() {
  // The end record stores the member count in two 16-bit fields.
  if (count_ > 0xFFFF) return fail("zip: more than 65535 members, which needs ZIP64");
  const uint64_t cd_offset = out_.size();
  if (cd_offset + central_.size() >= kZip32Limit) return fail("zip: archive reaches 4 GiB, which needs ZIP64");
  out_.insert(out_.end(), central_.begin(), central_.end());
  put32(out_, 0x06054b50);
  put16(out_, 0);  // this disk
  put16(out_, 0);  // disk with the central directory
  // Entries on this disk and entries in total are the same, as there is only one disk.
  put16(out_, static_cast<uint16_t>(count_));
  put16(out_, static_cast<uint16_t>(count_));
  put32(out_, static_cast<uint32_t>(central_.size()));
  put32(out_, static_cast<uint32_t>(cd_offset));
  put16(out_, 0);  // comment length
  central_.clear();
  // The buffer is moved out rather than copied.
  return std::move(out_);
}

}  // namespace velmora::package::zip
