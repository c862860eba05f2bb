// The replaced operator new and delete: malloc and free, with a countdown of this thread's
// allocations in front of new.
#include "support/failing_alloc.h"

#include <cstdlib>
#include <new>

namespace velmora::testing {
namespace {

thread_local uint64_t countdown = 0;  // allocations left until the failing one; 0: none
thread_local bool failed = false;

}  // namespace

void fail_allocation(uint64_t n) {
  countdown = n;
  failed = false;
}

bool allocation_failed() {
  const bool was = failed;
  countdown = 0;
  failed = false;
  return was;
}

}  // namespace velmora::testing

#ifndef VELMORA_UNDER_ASAN
void* operator new(std::size_t size) {
  using namespace velmora::testing;
  if (countdown > 0 && --countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif
