// The worker threads. A task that lets an exception escape is written down in one line
// and the worker goes on with the next task: no task can end the program or a worker.
#include "app/worker_pool.h"

#include <cstdio>
#include <exception>

namespace velmora::app {
namespace {

void note_escape(const char* what) noexcept {
  flockfile(stderr);  // one line, not interleaved with another thread's
  std::fputs("[worker] task failed: ", stderr);
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  funlockfile(stderr);
}

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : guard_(boost::asio::make_work_guard(io_)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          return;  // stopped
        } catch (const std::exception& e) {
          note_escape(e.what());
        } catch (...) {
          note_escape("unknown exception");
        }
      }
    });
}

WorkerPool::~WorkerPool() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace velmora::app
