// The poisoning connection lock.
#include "db/app_state.h"

namespace velmora {

DbGuard::DbGuard(std::unique_lock<std::mutex> lock, sqlite3* conn, std::atomic<bool>* poisoned)
    : lock_(std::move(lock)), conn_(conn), poisoned_(poisoned), uncaught_at_entry_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& o) noexcept
    : lock_(std::move(o.lock_)), conn_(o.conn_), poisoned_(o.poisoned_), uncaught_at_entry_(o.uncaught_at_entry_) {
  o.poisoned_ = nullptr;
}

DbGuard::~DbGuard() {
  // Leaving during unwinding means the holder failed abnormally with the connection in an
  // unknown state: nobody may use it after this.
  if (poisoned_ && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_entry_) poisoned_->store(true);
}

Result<DbGuard> DbMutex::lock() {
  if (poisoned_.load()) return fail("poisoned lock: another task failed inside");
  std::unique_lock<std::mutex> l(mu_);
  if (poisoned_.load()) return fail("poisoned lock: another task failed inside");
  return DbGuard(std::move(l), conn_, &poisoned_);
}

}  // namespace velmora
