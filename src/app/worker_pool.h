// The worker pool: one asynchronous runtime (an io_context) run by one thread per core.
// Command tasks, background tasks and timers all run here, never on the shell's main thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <thread>
#include <vector>

namespace velmora::app {

class WorkerPool {
 public:
  // threads = 0: one per processor core.
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();  // stops the runtime and joins the workers
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  boost::asio::io_context& io() { return io_; }
  size_t size() const { return threads_.size(); }

  template <class F>
  void post(F&& f) {
    boost::asio::post(io_, std::forward<F>(f));
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::app
