// Fuzzes the ZIP reader: opens the input as an archive in memory and reads every member,
// whole and streamed. Any outcome but a crash, a sanitizer report or a leak is fine.
// Members are capped at 64 KiB (the input's own limit) rather than 1 GiB, so that a member
// declaring a huge size cannot make one run take seconds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/zip/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::package::zip;
  auto archive = Archive::open_memory(std::vector<uint8_t>(data, data + size));
  if (!archive) return 0;
  archive->set_member_cap(64 * 1024);
  for (const Entry& entry : archive->entries()) {
    auto member = archive->open_member(entry);
    if (!member) continue;
    (void)archive->read(*member);
    (void)archive->read_to(*member, [](std::span<const uint8_t>) -> velmora::Result<void> { return {}; });
  }
  return 0;
}
