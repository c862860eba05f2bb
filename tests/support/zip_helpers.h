// Test helpers for the ZIP layer: temporary folders, running the independent archivers,
// and a raw archive builder for the archives no well-behaved tool writes (wrong sizes,
// wrong CRC-32, encrypted flags, methods compressed with libzstd or liblzma directly).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora::testing {

// Runs a shell command; the exit status, or -1 when it could not run.
int run(const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string run_output(const std::string& command, int* status = nullptr);
// The 7-Zip command on this machine ("7zz" from Debian's 7zip, else "7z").
std::string seven_zip();

std::vector<uint8_t> bytes_of(std::string_view text);
// Deterministic pseudo-random bytes (incompressible).
std::vector<uint8_t> random_bytes(size_t n, uint64_t seed);
uint32_t crc32_of(std::span<const uint8_t> data);
std::vector<uint8_t> raw_deflate(std::span<const uint8_t> data);

// One member of a raw archive: `data` is written as the member's compressed bytes, and
// the headers say whatever the other fields say.
struct RawMember {
  std::string name;
  uint16_t method = 0;
  uint16_t flags = 0;
  std::vector<uint8_t> data;
  uint32_t crc32 = 0;
  uint64_t uncompressed_size = 0;
  bool zip64 = false;  // sizes and offset in a ZIP64 extra field, plus ZIP64 end records
  // For hostile layouts: the name the local header gives (empty: `name`), and a central
  // entry that points at this offset instead of writing a local record of its own.
  std::string local_name = {};
  std::optional<uint64_t> shares_offset = {};
};
// A member stored or deflated with correct headers.
RawMember stored_member(std::string name, std::span<const uint8_t> content);
RawMember deflated_member(std::string name, std::span<const uint8_t> content);
// `size` zero bytes deflated piece by piece, never held whole: a member that is large
// when decompressed and small in the archive.
RawMember zero_member(std::string name, uint64_t size);
std::vector<uint8_t> raw_zip(const std::vector<RawMember>& members);
// The local header and data of one member, as raw_zip writes them (no ZIP64).
std::vector<uint8_t> local_record(const RawMember& m);

}  // namespace velmora::testing
