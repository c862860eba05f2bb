// Group commit: writers that queue while the lock is held share one transaction, one
// failing body costs only its own changes, a body that takes the transaction down does not
// take its group-mates' writes with it, and a body that throws poisons the lock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/access.h"
#include "db/app_state.h"
#include "db/database.h"
#include "db/rows.h"
#include "db/statement.h"
#include "support/test_support.h"

namespace velmora::db {
namespace {

using testing::TempDir;

int commits_seen(void* counter) {
  ++*static_cast<int*>(counter);
  return 0;  // let it commit
}

class GroupCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = std::make_unique<AppState>(*open_library(dir_.path()));
    ASSERT_TRUE(with_db(*state_, [&](sqlite3* c) -> Result<void> {
      sqlite3_commit_hook(c, commits_seen, &commits_);
      return exec(c, "INSERT INTO clients(id,name,short_name,slug) VALUES('c1','Acme','AC','acme')");
    }));
    commits_ = 0;
  }

  // Starts one writer per body, in order, while the lock is held; lets go of the lock once
  // every one of them waits for the next group, and gives their answers.
  std::vector<Result<std::string>> write_together(std::vector<std::function<Result<std::string>(sqlite3*)>> bodies) {
    auto held = state_->db.lock();
    EXPECT_TRUE(held);
    std::vector<std::future<Result<std::string>>> answers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (auto& body : bodies) {
      answers.push_back(std::async(std::launch::async, [this, body] { return write(*state_, body, "ctx"); }));
      while (state_->writes.queued() < answers.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    }
    EXPECT_EQ(state_->writes.queued(), bodies.size());
    { auto release = std::move(*held); }
    std::vector<Result<std::string>> out;
    for (auto& a : answers) out.push_back(a.get());
    return out;
  }

  int64_t count(const char* sql) {
    return *with_db(*state_, [&](sqlite3* c) { return first_int64(c, sql); });
  }

  static std::function<Result<std::string>(sqlite3*)> add_client(int i) {
    return [i](sqlite3* c) -> Result<std::string> {
      auto st = Statement::prepare(c, "INSERT INTO clients(id,name,short_name,slug) VALUES(?1,'N','S',?1)");
      if (!st) return fail(st.error());
      st->bind(1, "w" + std::to_string(i));
      if (auto r = st->run(); !r) return fail(r.error());
      return "w" + std::to_string(i);
    };
  }

  TempDir dir_;
  std::unique_ptr<AppState> state_;
  int commits_ = 0;
};

TEST_F(GroupCommitTest, WritersWaitingTogetherShareOneCommitAndEachGetsItsOwnAnswer) {
  std::vector<std::function<Result<std::string>(sqlite3*)>> bodies;
  for (int i = 0; i < 12; ++i) bodies.push_back(add_client(i));
  auto answers = write_together(bodies);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(*answers[i], "w" + std::to_string(i));
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 13);
}

TEST_F(GroupCommitTest, AFailingBodyLosesOnlyItsOwnChanges) {
  auto half_done = [](sqlite3* c) -> Result<std::string> {
    // Its first statement succeeds, its second fails: neither may stay.
    if (auto r = exec(c, "INSERT INTO clients(id,name,short_name,slug) VALUES('half','N','S','half')"); !r)
      return fail(r.error());
    if (auto r = exec(c, "INSERT INTO clients(id,name,short_name,slug) VALUES('c1','N','S','dup')"); !r)
      return fail(r.error());
    return std::string("unreachable");
  };
  auto answers = write_together({add_client(1), half_done, add_client(2)});
  EXPECT_EQ(*answers[0], "w1");
  ASSERT_FALSE(answers[1]);
  EXPECT_EQ(answers[1].error().text(), "UNIQUE constraint failed: clients.id");
  EXPECT_EQ(*answers[2], "w2");
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id IN ('w1','w2')"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'half'"), 0);
}

// A full disk or an I/O error can end the whole transaction; a body that ends it by hand
// stands in for one. The writes before it were never acknowledged: they run again.
TEST_F(GroupCommitTest, ABodyThatEndsTheTransactionDoesNotTakeItsGroupMatesWritesWithIt) {
  int runs_of_first = 0;
  auto first = [&](sqlite3* c) {
    ++runs_of_first;
    return add_client(1)(c);
  };
  auto ends_it = [](sqlite3* c) -> Result<std::string> {
    (void)exec(c, "ROLLBACK");
    return fail("database or disk is full");
  };
  auto answers = write_together({first, ends_it, add_client(2)});
  EXPECT_EQ(*answers[0], "w1");
  EXPECT_EQ(answers[1].error().text(), "database or disk is full");
  EXPECT_EQ(*answers[2], "w2");
  EXPECT_EQ(runs_of_first, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id IN ('w1','w2')"), 2);
}

TEST_F(GroupCommitTest, ABodyThatThrowsPoisonsTheLockAndNothingOfItsGroupCommits) {
  auto throws = [](sqlite3*) -> Result<std::string> { throw std::runtime_error("out of cheese"); };
  auto held = state_->db.lock();
  ASSERT_TRUE(held);
  auto before = std::async(std::launch::async, [&] { return write(*state_, add_client(1)); });
  auto thrower = std::async(std::launch::async, [&] { return write(*state_, throws); });
  auto after = std::async(std::launch::async, [&] { return write(*state_, add_client(2)); });
  while (state_->writes.queued() < 3) std::this_thread::yield();
  { auto release = std::move(*held); }
  EXPECT_THROW(thrower.get(), std::runtime_error);
  for (auto* f : {&before, &after}) {
    auto r = f->get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(state_->db.poisoned());
  EXPECT_EQ(commits_, 0);
  auto later = write(*state_, add_client(3));
  EXPECT_EQ(later.error().text(), "poisoned lock: another task failed inside");
}

TEST_F(GroupCommitTest, AFailedCommitIsEveryWritersAnswerWithItsContext) {
  ASSERT_TRUE(with_db(*state_, [&](sqlite3* c) -> Result<void> {
    sqlite3_commit_hook(
        c, [](void*) { return 1; }, nullptr);  // turns every commit into a rollback
    return {};
  }));
  auto answers = write_together({add_client(1), add_client(2)});
  for (auto& a : answers) {
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text(), "ctx: constraint failed");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), 1);
}

}  // namespace
}  // namespace velmora::db
