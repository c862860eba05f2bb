// Record identifiers: ULIDs in their 26-character Crockford base-32 text form, a 48-bit
// millisecond time stamp followed by 80 random bits from the system's CSPRNG.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::ulid {

std::string make();
// For tests: a ULID with the given time and random bytes (10 of them).
std::string encode(uint64_t millis, const unsigned char random[10]);

}  // namespace velmora::ulid
