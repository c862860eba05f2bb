#include "app/worker_pool.h"

namespace velmora::app {

WorkerPool::WorkerPool(unsigned threads) : guard_(boost::asio::make_work_guard(io_)) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

WorkerPool::~WorkerPool() {
  guard_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace velmora::app
