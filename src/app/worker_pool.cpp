// The worker threads. A task that lets an exception escape is written down in one line
// and the worker goes on with the next task: no task can end the program or a worker.
#include "app/worker_pool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

namespace velmora::app {
namespace {

void note_escape(const char* what) noexcept {
  flockfile(stderr);  // one line, not interleaved with another thread's
  std::fputs("[worker] task failed: ", stderr);
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  funlockfile(stderr);
}

// One runtime and the threads that run it until it is stopped.
class Lane {
 public:
  explicit Lane(unsigned threads) : guard_(boost::asio::make_work_guard(io_)) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Lane() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  boost::asio::io_context& io() { return io_; }
  size_t size() const { return threads_.size(); }

 private:
  void work() {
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
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace

// The library lane's threads spend most of their time waiting, for the library lock or for
// the log flush that makes their answer durable, not computing; with only one per core, a
// few callers waiting on a slow disk would leave every other library command queued behind
// them. So the lane has at least this many, whatever the core count.
constexpr unsigned kMinLibraryThreads = 16;

struct WorkerPool::Impl {
  Impl(unsigned library_threads, unsigned free_threads) : library(library_threads), free(free_threads) {}
  Lane library;
  Lane free;
};

WorkerPool::WorkerPool(unsigned threads) {
  if (threads != 0) {
    impl_ = std::make_unique<Impl>(threads, threads);
    return;
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  impl_ = std::make_unique<Impl>(std::max(cores, kMinLibraryThreads), cores);
}

WorkerPool::~WorkerPool() = default;

boost::asio::io_context& WorkerPool::io() { return impl_->library.io(); }

size_t WorkerPool::size() const { return impl_->library.size(); }

void WorkerPool::post(Task task) { boost::asio::post(impl_->library.io(), std::move(task)); }

void WorkerPool::post_free(Task task) { boost::asio::post(impl_->free.io(), std::move(task)); }

}  // namespace velmora::app
