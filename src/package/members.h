// Reading a package's members on several threads at once: each member is decoded and
// hashed, and written into the content store when it is to be stored, independently of
// the others (the archive is read with pread, the store names every write apart).
//
// Memory: each thread holds one member's decoder and fixed buffers of a few MiB. Before
// it decodes a member, a thread takes the decoder's memory (zip::decoder_memory, at most
// the whole budget) from kDecoderMemoryBudget, which all imports of the process share, and
// gives it back after. So members with small constant state (stored, Deflate) are decoded
// kMaxDecodeThreads at a time, while LZMA, XZ and Zstandard members, whose windows grow
// with their size, are decoded only as many at a time as fit, and a large one alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "package/reader.h"
#include "package/zip/archive.h"
#include "storage/storage.h"

namespace velmora::package {

// The most threads one import decodes on.
inline constexpr size_t kMaxDecodeThreads = 8;
// The decoder memory the members decoded at one time may hold together, in the whole
// process. The fixed buffers of kMaxDecodeThreads threads come to about 33 MiB; with
// them, an import stays within 64 MiB of the idle process.
inline constexpr uint64_t kDecoderMemoryBudget = uint64_t{24} << 20;

struct MemberJob {
  zip::Member member;
  bool store = false;  // into the content store (staged, not published); else only hashed
  // Where the member is first needed, in the order the import reports failures: once a
  // job fails, jobs of a later rank are not run, since their results cannot matter.
  size_t rank = 0;
};

struct MemberResult {
  MemberDigest digest;
  std::optional<storage::Staged> staged;  // for a stored job that succeeded
  std::optional<Error> error;             // the read or write error
  bool ran = false;
};

// Runs every job and answers their results in the same order.
std::vector<MemberResult> read_members(const zip::Archive& archive, const std::filesystem::path& library_dir,
                                       std::span<const MemberJob> jobs);

}  // namespace velmora::package
