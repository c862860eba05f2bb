// Reading a package's members on several threads at once: each member is decoded and
// hashed, and written into the content store when it is to be stored, independently of
// the others (the archive is read with pread, the store names every write apart).
//
// Memory: each thread holds one member's decoder and fixed buffers of a few MiB. Members
// whose decoder state grows with their size beyond kLightDecoderMemory (large LZMA, XZ
// and Zstandard members) are decoded one at a time in the whole process, so their state
// counts once, not once per thread.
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
// Decoder state up to this much is decoded alongside others.
inline constexpr uint64_t kLightDecoderMemory = uint64_t{16} << 20;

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
