// The worker pool: one asynchronous runtime (an io_context) for the library's commands, run by
// at least sixteen threads (they mostly wait on the lock or the disk), and a second lane of one
// thread per core for the commands that never take the library lock.
// Command tasks, background tasks and timers all run here, never on the shell's main thread.
//
// The lanes exist so that a burst of library commands, each parked on the lock, can never
// hold up a command that needs no database (theme_get, the account, the updater): the free
// lane runs nothing that waits on the lock.
#pragma once

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace velmora::app {

class WorkerPool {
 public:
  using Task = std::function<void()>;

  // threads = 0: one per processor core in the free lane, and at least sixteen in the library
  // lane; otherwise that many in each.
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();  // stops both lanes and joins their threads
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The runtime of the library lane, for timers and sockets.
  boost::asio::io_context& io();
  size_t size() const;

  // The library lane: commands that use the database, and background tasks.
  void post(Task task);
  // The free lane: commands that never take the library lock.
  void post_free(Task task);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::app
