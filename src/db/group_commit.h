// Group commit: the small writes of many callers share one write transaction and so one
// sync of the log, instead of one each.
//
// A caller hands in a body; the first caller to find no group forming leads. The leader
// takes the library lock and then everything queued by then (while it waited for the lock,
// more callers queued behind it), opens one IMMEDIATE transaction and runs each body in a
// savepoint of its own, in the order they came. A body that fails is rolled back to its
// savepoint alone and its failure is its caller's answer; the others commit together.
//
// Guarantees:
// * a caller is answered only after the transaction holding its changes has committed and
//   is on disk (db/durability.h), or with the failure that kept them out, once what that
//   failure rests on is on disk (a failed flush is every answer of the group); the flush
//   runs after the lock is let go, while the next group forms and runs;
// * a body sees the changes of the bodies before it in its group, as if they had run one
//   after another with the lock held throughout;
// * when a body's failure takes the whole transaction with it (a full disk, an I/O error),
//   the bodies before it that had succeeded run again in a fresh transaction: nothing of
//   theirs was acknowledged yet;
// * a body that throws poisons the lock, as any holder that leaves by an exception does:
//   the exception reaches its own caller, the rest of its group is answered with the
//   poisoned-lock text and nothing of the group commits.
// Bodies must not begin, commit or roll back a transaction themselves.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "base/error.h"

namespace velmora {

class DbMutex;

namespace db {

class Durability;

class GroupCommit {
 public:
  using Body = std::function<Result<void>(sqlite3*)>;

  GroupCommit(DbMutex& db, Durability& durable) : db_(db), durable_(durable) {}
  GroupCommit(const GroupCommit&) = delete;
  GroupCommit& operator=(const GroupCommit&) = delete;

  // Runs `body` in the next group and returns once that group has committed: success, the
  // body's own failure, the lock's, or the transaction's (its begin, savepoint or commit
  // failing), which reads "{context}: {SQLite's message}", or the message alone without a
  // context.
  Result<void> run(const Body& body, const char* context = nullptr);

  // How many callers wait for the next group (a leader waiting for the lock among them).
  size_t queued();

 private:
  struct Pending;
  std::deque<Pending*> lead(uint64_t& seen);
  void run_group(sqlite3* conn, std::deque<Pending*> group);
  void finish(const std::deque<Pending*>& group, uint64_t seen);
  static void fail_transaction(Pending* p, const Error& e);

  DbMutex& db_;
  Durability& durable_;
  std::mutex mu_;
  std::condition_variable done_;
  std::deque<Pending*> queue_;  // waiting for the next group
  bool leading_ = false;        // a leader is forming or running a group
};

}  // namespace db
}  // namespace velmora
