/*
 * Checks ULID encoding on fixed inputs and a thousand fresh ids: 26 characters, no I, L, O or U,
 * all distinct, time prefixes never decreasing.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/ulid.h"

namespace velmora::ulid {
namespace {

TEST(Ulid, EncodesTimeThenRandomnessInCrockfordBase32) {
  const unsigned char zero[10] = {};
  const unsigned char ones[10] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(encode(0, zero), "00000000000000000000000000");
  // 48 time bits and 80 random bits fill 26 five-bit digits (130 bits), so the top digit holds 3
  // bits: at most 7.
  EXPECT_EQ(encode((1ull << 48) - 1, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(encode(1469918176385, zero).substr(0, 10), "01ARYZ6S41");
}

TEST(Ulid, FreshIdsAreDistinctAndSortByTime) {
  std::set<std::string> seen;
  std::string prev;
  for (int i = 0; i < 1000; ++i) {
    std::string id = make();
    ASSERT_EQ(id.size(), 26u);
    ASSERT_EQ(id.find_first_of("ILOU"), std::string::npos);
    ASSERT_GE(id.substr(0, 10), prev.substr(0, std::min<size_t>(10, prev.size())));
    prev = id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace velmora::ulid
