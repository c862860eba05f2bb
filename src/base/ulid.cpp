// ULID text: 10 characters of time, 16 of randomness, alphabet without I, L, O, U.
#include "base/ulid.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace velmora::ulid {
namespace {
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
}

std::string encode(uint64_t millis, const unsigned char random[10]) {
  std::string out(26, '0');
  for (int i = 9; i >= 0; --i) {
    out[i] = kAlphabet[millis & 31];
    millis >>= 5;
  }
  // 80 random bits as 16 groups of five, most significant first.
  unsigned __int128 r = 0;
  for (int i = 0; i < 10; ++i) r = (r << 8) | random[i];
  for (int i = 25; i >= 10; --i) {
    out[i] = kAlphabet[static_cast<unsigned>(r & 31)];
    r >>= 5;
  }
  return out;
}

std::string make() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  uint64_t millis = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  unsigned char random[10];
  size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = getrandom(random + got, sizeof random - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("system random source unavailable");
    }
    got += static_cast<size_t>(n);
  }
  return encode(millis & ((1ull << 48) - 1), random);
}

}  // namespace velmora::ulid
