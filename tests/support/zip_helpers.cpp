// Test helpers for the ZIP layer (see zip_helpers.h).
#include "support/zip_helpers.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora::testing {
namespace {

// Little-endian, low byte first: put16 of 0x1234 appends 34 12, and put32 of 0x04034b50 appends 50
// 4b 03 04.
void put16(std::vector<uint8_t>& v, uint64_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint64_t x) {
  put16(v, x & 0xFFFF);
  put16(v, (x >> 16) & 0xFFFF);
}
void put64(std::vector<uint8_t>& v, uint64_t x) {
  put32(v, x & 0xFFFFFFFF);
  put32(v, x >> 32);
}

}  // namespace

// -1 covers both a shell that could not be started and a child that did not exit normally.
int run(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// `status` may be null. When given, it receives the exit code, or -1 if popen failed or the
// command ended abnormally.
std::string run_output(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  return out;
}

// 7zz is preferred when it resolves on PATH; otherwise "7z" is returned unchecked.
std::string seven_zip() { return run("command -v 7zz >/dev/null 2>&1") == 0 ? "7zz" : "7z"; }

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A xorshift64 generator with shifts 13, 7 and 17, emitting bits 24 to 31 of the state per byte.
// Seed 0 starts from state 1, so the output is never all zeros. The same seed always yields the
// same bytes.
std::vector<uint8_t> random_bytes(size_t n, uint64_t seed) {
  std::vector<uint8_t> out(n);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

// crc32_z is started from 0, giving the standard CRC-32 that ZIP headers carry.
uint32_t crc32_of(std::span<const uint8_t> data) { return static_cast<uint32_t>(crc32_z(0, data.data(), data.size())); }

// Negative window bits give a raw deflate stream with no zlib header or trailer, which is what ZIP
// method 8 stores. deflateBound sizes the buffer so that a single Z_FINISH call completes the
// stream.
std::vector<uint8_t> raw_deflate(std::span<const uint8_t> data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&zs, data.size()));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Method 0 (stored): the compressed and uncompressed sizes are equal, and the data is the content
// itself.
RawMember stored_member(std::string name, std::span<const uint8_t> content) {
  return {std::move(name), 0, 0, {content.begin(), content.end()}, crc32_of(content), content.size()};
}

RawMember deflated_member(std::string name, std::span<const uint8_t> content) {
  return {std::move(name), 8, 0, raw_deflate(content), crc32_of(content), content.size()};
}

// One 1 MiB zero block is fed repeatedly while the CRC accumulates per block: 3 MiB takes three
// passes. The inner loop drains output 64 KiB at a time while the buffer fills, and after the last
// block it runs until Z_STREAM_END. Size 0 makes one pass of 0 bytes with Z_FINISH.
RawMember zero_member(std::string name, uint64_t size) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> out, buf(1 << 16);
  uLong crc = crc32_z(0, nullptr, 0);
  for (uint64_t left = size;;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    crc = crc32_z(crc, zeros.data(), n);
    left -= n;
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      zs.next_out = buf.data();
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0 || (left == 0 && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  return {std::move(name), 8, 0, std::move(out), static_cast<uint32_t>(crc), size};
}

// Builds a one-member archive without ZIP64 or offset sharing and keeps only its prefix: the
// 30-byte fixed local header, then the local name, then the data. Name "a" with 5 data bytes gives
// 36 bytes.
std::vector<uint8_t> local_record(const RawMember& m) {
  RawMember plain = m;
  plain.zip64 = false;
  plain.shares_offset.reset();
  auto zip = raw_zip({plain});
  const std::string& name = m.local_name.empty() ? m.name : m.local_name;
  zip.resize(30 + name.size() + m.data.size());
  return zip;
}

// Local records come first, then the central directory, then the ZIP64 end record and locator when
// any member uses ZIP64, then the classic end record.
std::vector<uint8_t> raw_zip(const std::vector<RawMember>& members) {
  std::vector<uint8_t> out, central;
  bool any64 = false;
  for (const RawMember& m : members) {
    // A member with shares_offset writes no local record, and its central entry points at that
    // offset, which can be a record written for another member.
    uint64_t offset = m.shares_offset.value_or(out.size());
    const std::string& local_name = m.local_name.empty() ? m.name : m.local_name;
    uint64_t big = 0xFFFFFFFF;
    std::vector<uint8_t> extra;
    // Central ZIP64 extra field: tag 1, 24 bytes of data, holding the uncompressed size,
    // compressed size and local offset as 8-byte values.
    if (m.zip64) {
      any64 = true;
      put16(extra, 1);
      put16(extra, 24);
      put64(extra, m.uncompressed_size);
      put64(extra, m.data.size());
      put64(extra, offset);
    }
    if (!m.shares_offset) {
      put32(out, 0x04034b50);
      // Version needed to extract: 4.5 for ZIP64, 2.0 otherwise.
      put16(out, m.zip64 ? 45 : 20);
      put16(out, m.flags);
      put16(out, m.method);
      put32(out, 0);  // time and date
      put32(out, m.crc32);
      put32(out, m.zip64 ? big : m.data.size());
      put32(out, m.zip64 ? big : m.uncompressed_size);
      put16(out, local_name.size());
      put16(out, m.zip64 ? 20 : 0);
      out.insert(out.end(), local_name.begin(), local_name.end());
      if (m.zip64) {  // local ZIP64 field: sizes only
        put16(out, 1);
        put16(out, 16);
        put64(out, m.uncompressed_size);
        put64(out, m.data.size());
      }
      out.insert(out.end(), m.data.begin(), m.data.end());
    }

    put32(central, 0x02014b50);
    put16(central, (3 << 8) | 45);
    put16(central, m.zip64 ? 45 : 20);
    put16(central, m.flags);
    put16(central, m.method);
    put32(central, 0);
    put32(central, m.crc32);
    put32(central, m.zip64 ? big : m.data.size());
    put32(central, m.zip64 ? big : m.uncompressed_size);
    // The central entry always uses `name`, while the local header may use local_name, so archives
    // whose two names disagree can be built.
    put16(central, m.name.size());
    put16(central, extra.size());
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // Unix mode 0100644 (regular file, rw-r--r--) in the high 16 bits of the external attributes.
    put32(central, 0100644u << 16);
    put32(central, m.zip64 ? big : offset);
    central.insert(central.end(), m.name.begin(), m.name.end());
    central.insert(central.end(), extra.begin(), extra.end());
  }
  // The central directory starts right after the last local record.
  uint64_t cd_offset = out.size();
  out.insert(out.end(), central.begin(), central.end());
  // The ZIP64 end record (44 bytes after its size field) is followed by a locator that points back
  // at end64. The classic end record then carries 0xFFFF and 0xFFFFFFFF, sending readers to the
  // ZIP64 values.
  if (any64) {
    uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, members.size());
    put64(out, members.size());
    put64(out, central.size());
    put64(out, cd_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put32(out, 0);
  // Without ZIP64 the counts and sizes are written into 16- and 32-bit fields, so larger values
  // keep only their low bits.
  put16(out, any64 ? 0xFFFF : members.size());
  put16(out, any64 ? 0xFFFF : members.size());
  put32(out, any64 ? 0xFFFFFFFF : central.size());
  put32(out, any64 ? 0xFFFFFFFF : cd_offset);
  put16(out, 0);
  return out;
}

}  // namespace velmora::testing
