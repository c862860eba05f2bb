// Writing ZIP archives in memory, with one fixed set of entry settings.
//
// Every member is compressed with Deflate at level 6 and carries the Unix mode 0o100644
// and the same DOS modification time. No directory entries, no encryption, no extra
// fields, no archive comment and no ZIP64: a member of 4 GiB or more, an archive reaching
// 4 GiB or more than 65535 members is refused. Names are stored as given; one that is not
// plain ASCII is flagged as UTF-8. A name that could act as a path when the archive is
// unpacked somewhere (see is_safe_member_name) is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace velmora::package::zip {

// The longest name segment most file systems take.
inline constexpr size_t kMaxSegment = 255;

// Whether `segment` can stand as one "/"-separated part of a member name and only name a
// file there: not empty, not "." or "..", at most kMaxSegment bytes, and free of "/" and
// "\" (separators on one system or another), ":" (a drive letter or a stream name) and
// control characters (C0, DEL and, as UTF-8, C1).
bool is_safe_segment(std::string_view segment);

// Whether every "/"-separated part of `name` is a safe segment: a relative path that stays
// inside the folder the archive is unpacked into, on any system.
bool is_safe_member_name(std::string_view name);

class Writer {
 public:
  // `mtime` is stored, in UTC and to the even second below, as every member's DOS date and
  // time; a time those fields cannot hold (before 1980 or after 2107) becomes
  // 1980-01-01 00:00:00.
  explicit Writer(std::chrono::system_clock::time_point mtime);

  // Appends one member; "zip: unsafe member name {name}" unless is_safe_member_name.
  // On failure the archive is left as it was before the call.
  Result<void> add(std::string_view name, std::span<const uint8_t> data);

  // The finished archive (members, central directory, end record). Call once.
  Result<std::vector<uint8_t>> finish();

 private:
  uint16_t dos_time_ = 0;
  uint16_t dos_date_ = 0;
  uint64_t count_ = 0;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> central_;
};

}  // namespace velmora::package::zip
