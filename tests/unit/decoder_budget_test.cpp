// The decoder budget under threads that take from it at once: what they hold together
// never passes it, a reservation of the whole budget (or more) runs alone, members with
// small constant state still run a thread each, and a large reservation waiting for room
// is served before those asked for after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "package/decoder_budget.h"
#include "package/members.h"
#include "package/zip/codecs.h"

namespace velmora::package {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// Waits, without a bound of its own (ctest's timeout stands in), until `done` holds.
template <typename F>
void until(F done) {
  while (!done()) std::this_thread::yield();
}

TEST(DecoderBudget, ConcurrentReservationsStayWithinItAndALargeOneRunsAlone) {
  DecoderBudget budget(kDecoderMemoryBudget);
  // What each decode reserves: small constant state, windows of 1, 16 and 24 MiB, and
  // members larger than the budget.
  const uint64_t sizes[] = {
      zip::decoder_memory(zip::kMethodDeflate, 1 << 30), zip::decoder_memory(zip::kMethodZstd, kMiB),
      zip::decoder_memory(zip::kMethodLzma, 16 * kMiB), zip::decoder_memory(zip::kMethodXz, 24 * kMiB),
      zip::decoder_memory(zip::kMethodZstd, 200 * kMiB)};
  std::atomic<uint64_t> held{0}, peak{0};
  std::atomic<int> running{0}, large_runs{0}, large_alongside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const uint64_t want = sizes[(t + i) % std::size(sizes)];
        const uint64_t got = std::min(want, budget.total());
        auto r = budget.reserve(want);
        const int others = running.fetch_add(1);
        const uint64_t now = held.fetch_add(got) + got;
        for (uint64_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        if (got == budget.total()) {
          ++large_runs;
          std::this_thread::yield();
          if (others != 0 || running.load() != 1) ++large_alongside;
        }
        held.fetch_sub(got);
        running.fetch_sub(1);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), kDecoderMemoryBudget);
  EXPECT_GT(large_runs.load(), 0);
  EXPECT_EQ(large_alongside.load(), 0);
  EXPECT_EQ(held.load(), 0u);
}

// Stored and Deflate members hold a small constant state: a thread each may decode one.
TEST(DecoderBudget, MembersWithSmallStateRunOnEveryThread) {
  DecoderBudget budget(kDecoderMemoryBudget);
  for (uint16_t method : {zip::kMethodStored, zip::kMethodDeflate, zip::kMethodDeflate64}) {
    SCOPED_TRACE(method);
    std::vector<DecoderBudget::Reservation> held;
    for (size_t i = 0; i < kMaxDecodeThreads; ++i) {
      // Every one fits at once: none waits, so this thread never blocks on itself.
      ASSERT_LE((i + 1) * zip::decoder_memory(method, uint64_t{4} << 30), budget.total());
      held.push_back(budget.reserve(zip::decoder_memory(method, uint64_t{4} << 30)));
    }
    EXPECT_EQ(budget.waiting(), 0u);
  }
}

// A reservation of the whole budget, waiting while a small one is held, is granted before
// a small one asked for after it, although the small one would fit at once.
TEST(DecoderBudget, AWaitingLargeReservationIsNotPassedOver) {
  DecoderBudget budget(kDecoderMemoryBudget);
  std::vector<char> order;
  std::mutex order_mu;
  auto note = [&](char c) {
    std::lock_guard<std::mutex> g(order_mu);
    order.push_back(c);
  };
  std::optional<DecoderBudget::Reservation> first(budget.reserve(4 * kMiB));
  std::thread large([&] {
    auto r = budget.reserve(budget.total() * 2);
    note('L');
  });
  until([&] { return budget.waiting() == 1; });
  std::thread small([&] {
    auto r = budget.reserve(4 * kMiB);
    note('s');
  });
  until([&] { return budget.waiting() == 2; });
  {
    std::lock_guard<std::mutex> g(order_mu);
    EXPECT_TRUE(order.empty());
  }
  first.reset();
  large.join();
  small.join();
  EXPECT_EQ(std::string(order.begin(), order.end()), "Ls");
}

}  // namespace
}  // namespace velmora::package
