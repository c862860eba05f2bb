// Group commit: leaders, groups and savepoints (see group_commit.h).
#include "db/group_commit.h"

#include <exception>
#include <optional>
#include <vector>

#include "db/app_state.h"
#include "db/durability.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace velmora::db {

struct GroupCommit::Pending {
  const Body* body;
  const char* context;
  std::optional<Result<void>> outcome;  // set once the caller's answer is known
  std::exception_ptr thrown;            // the body's exception, for its own caller
  bool taken = false;                   // in a group: its leader answers it (under mu_)
  bool done = false;                    // answered (under mu_)
};

size_t GroupCommit::queued() {
  std::lock_guard<std::mutex> l(mu_);
  return queue_.size();
}

Result<void> GroupCommit::run(const Body& body, const char* context) {
  Pending me{&body, context};
  std::unique_lock<std::mutex> l(mu_);
  queue_.push_back(&me);
  while (!me.done) {
    if (leading_ || me.taken) {
      done_.wait(l);
      continue;
    }
    // Nobody leads: this caller does. Its own body is in the queue it will take.
    leading_ = true;
    l.unlock();
    uint64_t seen = 0;
    const std::deque<Pending*> group = lead(seen);
    l.lock();
    leading_ = false;
    done_.notify_all();  // the lock is free: the next group forms while this one's flush runs
    l.unlock();
    finish(group, seen);
    l.lock();
  }
  if (me.thrown) std::rethrow_exception(me.thrown);
  return std::move(*me.outcome);
}

std::deque<GroupCommit::Pending*> GroupCommit::lead(uint64_t& seen) {
  // Those who queue while the lock is being waited for join this group.
  auto guard = db_.lock();
  std::deque<Pending*> group;
  {
    std::lock_guard<std::mutex> l(mu_);
    group.swap(queue_);
    for (Pending* p : group) p->taken = true;
  }
  if (!guard) {
    for (Pending* p : group) p->outcome = fail(guard.error());
    return group;
  }
  try {
    run_group(**guard, group);
  } catch (...) {
    // Not a body's exception (run_group catches those): the transaction's own machinery
    // failed abnormally. Whoever has no answer yet shares this one.
    guard->poison();
    for (Pending* p : group)
      if (!p->outcome && !p->thrown) p->thrown = std::current_exception();
  }
  seen = durable_.seen(**guard);
  return group;
}

void GroupCommit::finish(const std::deque<Pending*>& group, uint64_t seen) {
  auto durable = durable_.wait_durable(seen);
  std::lock_guard<std::mutex> l(mu_);
  for (Pending* p : group) {
    // A body's own failure can rest on what it saw, as its success can.
    if (!durable && p->outcome) p->outcome = fail(durable.error());
    p->done = true;
  }
  done_.notify_all();
}

void GroupCommit::fail_transaction(Pending* p, const Error& e) {
  p->outcome = fail(p->context ? e.prefixed(p->context) : e);
}

void GroupCommit::run_group(sqlite3* conn, std::deque<Pending*> todo) {
  std::optional<Transaction> tx;
  // Opens the group's transaction, after the one before (if any) is gone: its destructor's
  // rollback must not reach the new one. Without one, whoever is left shares its failure.
  const auto begin = [&] {
    tx.reset();
    auto begun = Transaction::begin(conn);
    if (!begun) {
      for (Pending* p : todo) fail_transaction(p, begun.error());
      return false;
    }
    tx.emplace(std::move(*begun));
    return true;
  };
  if (!begin()) return;
  std::vector<Pending*> succeeded;  // run and released, waiting for the commit
  while (!todo.empty()) {
    Pending* p = todo.front();
    todo.pop_front();
    if (auto r = exec(conn, "SAVEPOINT body"); !r) {
      fail_transaction(p, r.error());
      continue;
    }
    Result<void> r = fail("");
    try {
      r = (*p->body)(conn);
    } catch (...) {
      // The connection is in an unknown state: nothing of the group commits, and the lock
      // stays poisoned for everyone after.
      p->thrown = std::current_exception();
      auto poisoned = fail("poisoned lock: another task failed inside");
      for (Pending* q : succeeded) q->outcome = poisoned;
      for (Pending* q : todo) q->outcome = poisoned;
      throw;  // lead() poisons the lock; the transaction rolls back on the way out
    }
    if (sqlite3_get_autocommit(conn)) {
      // The body's failure ended the transaction and took its group-mates' changes with
      // it. They were never acknowledged: they run again, first, in a fresh transaction.
      p->outcome = std::move(r);
      todo.insert(todo.begin(), succeeded.begin(), succeeded.end());
      succeeded.clear();
      if (!begin()) return;
      continue;
    }
    if (r) {
      if (auto released = exec(conn, "RELEASE body"); !released) {
        fail_transaction(p, released.error());
        (void)exec(conn, "ROLLBACK TO body; RELEASE body");
        continue;
      }
      succeeded.push_back(p);
    } else {
      (void)exec(conn, "ROLLBACK TO body; RELEASE body");
      p->outcome = std::move(r);
    }
  }
  const Result<void> committed = tx->commit();
  for (Pending* p : succeeded) {
    if (committed)
      p->outcome = committed;
    else
      fail_transaction(p, committed.error());
  }
}

}  // namespace velmora::db
