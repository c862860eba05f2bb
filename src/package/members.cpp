// The member reader's threads: a shared index into the jobs, larger members first, and
// the earliest failing rank so far, past which nothing more is started. Each member is
// decoded with its decoder memory taken from the process's budget.
#include "package/members.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <numeric>
#include <system_error>
#include <thread>

#include "package/decoder_budget.h"
#include "package/zip/codecs.h"

namespace velmora::package {
namespace {

namespace fs = std::filesystem;

// Shared by every import of the process.
DecoderBudget& decoder_budget() {
  static DecoderBudget budget(kDecoderMemoryBudget);
  return budget;
}

MemberResult decode(const zip::Archive& archive, const fs::path& library_dir, const MemberJob& job) {
  MemberResult out;
  out.ran = true;
  if (!job.store) {
    auto digest = hash_member(archive, job.member);
    if (digest)
      out.digest = std::move(*digest);
    else
      out.error = digest.error();
    return out;
  }
  auto staged =
      storage::stage(library_dir, [&](const storage::Sink& sink) { return archive.read_to(job.member, sink); });
  if (!staged) {
    out.error = staged.error();
    return out;
  }
  out.digest = {staged->stored().address, staged->stored().size};
  out.staged = std::move(*staged);
  return out;
}

// A window larger than this, once freed, is handed back to the system before the budget
// is: the allocator would otherwise keep it in the thread's arena, resident, beside the
// windows other threads go on to take.
constexpr uint64_t kTrimAfter = uint64_t{4} << 20;

MemberResult run(const zip::Archive& archive, const fs::path& library_dir, const MemberJob& job) {
  const zip::Entry& e = *job.member.entry;
  const uint64_t memory = zip::decoder_memory(e.method, e.uncompressed_size);
  const auto held = decoder_budget().reserve(memory);
  MemberResult out = decode(archive, library_dir, job);
  if (memory > kTrimAfter) ::malloc_trim(0);
  return out;
}

// Lowers `to` to `rank` unless it is lower already.
void lower(std::atomic<size_t>& to, size_t rank) {
  size_t seen = to.load();
  while (rank < seen && !to.compare_exchange_weak(seen, rank)) {
  }
}

}  // namespace

std::vector<MemberResult> read_members(const zip::Archive& archive, const fs::path& library_dir,
                                       std::span<const MemberJob> jobs) {
  std::vector<MemberResult> results(jobs.size());
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return jobs[a].member.entry->compressed_size > jobs[b].member.entry->compressed_size;
  });

  std::atomic<size_t> next{0};
  std::atomic<size_t> failed_rank{SIZE_MAX};
  std::mutex thrown_mu;
  std::exception_ptr thrown;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < order.size();) {
      const MemberJob& job = jobs[order[i]];
      if (job.rank > failed_rank.load()) continue;
      MemberResult& r = results[order[i]];
      try {
        r = run(archive, library_dir, job);
      } catch (const std::bad_alloc&) {
        r.ran = true;
        r.error = Error("out of memory");
      } catch (...) {
        // Handed to the calling thread, as if the members had been read there.
        std::lock_guard<std::mutex> g(thrown_mu);
        if (!thrown) thrown = std::current_exception();
        lower(failed_rank, 0);
        next = order.size();
      }
      if (r.error) lower(failed_rank, job.rank);
    }
  };

  const size_t threads =
      std::min({jobs.size(), kMaxDecodeThreads, std::max<size_t>(1, std::thread::hardware_concurrency())});
  {
    std::vector<std::jthread> helpers;
    for (size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running share the work
      }
    }
    work();
  }  // joins the helpers
  if (thrown) std::rethrow_exception(thrown);
  return results;
}

}  // namespace velmora::package
