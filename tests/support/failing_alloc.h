// Memory that runs out on cue: the test binary's operator new, which makes one chosen
// allocation of the calling thread throw std::bad_alloc, as an allocation too large for
// what is left would. Counting every allocation of a piece of code, and failing each in
// turn, reaches every point at which it can run out of memory.
//
// Under AddressSanitizer, whose runtime owns operator new, nothing is replaced and
// `available` is false.
#pragma once

#include <cstdint>

#include "support/test_support.h"

namespace velmora::testing {

inline constexpr bool kFailingAllocAvailable =
#ifdef VELMORA_UNDER_ASAN
    false;
#else
    true;
#endif

// Fails the `n`th allocation of this thread from now (n >= 1); 0 fails none. The failure
// happens once: the allocations after it succeed.
void fail_allocation(uint64_t n);

// Whether the allocation chosen by the last fail_allocation has been failed; asking
// disarms it.
bool allocation_failed();

}  // namespace velmora::testing
