// The library database: schema on fresh and existing files, the cascade rules, the
// full-text triggers, the three row policies, and the poisoning connection lock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "db/access.h"
#include "db/app_state.h"
#include "db/database.h"
#include "db/rows.h"
#include "db/statement.h"
#include "support/test_support.h"

namespace velmora::db {
namespace {

using testing::TempDir;

// Runs `sql` and gives the first column of its first row as an integer. A failed prepare, or a
// step that returns no row, is reported as a test failure. Callers therefore pass a query that
// yields at least one row whose first column is an integer.
int64_t scalar(sqlite3* c, const char* sql) {
  auto st = Statement::prepare(c, sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return *st->int64(0);
}

// Counts schema objects of one type and leaves out SQLite's internal `sqlite_` names. In LIKE, `_`
// matches any single character, so the second pattern drops only names with something after fts,
// such as a full-text table's suffixed shadow tables, and keeps clients_fts itself in the count.
int64_t count_objects(sqlite3* c, const char* type) {
  auto st = *Statement::prepare(c,
                                "SELECT count(*) FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
                                "AND name NOT LIKE '%fts_%'");
  st.bind(1, type);
  (void)st.step();
  return *st.int64(0);
}

// The counts pin the whole schema of a new file, so adding a table, index or trigger to the schema
// means changing them here.
TEST(Database, FreshFileGetsSchemaVersionOne) {
  TempDir dir;
  auto c = open_library(dir.path());
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
  EXPECT_EQ(count_objects(*c, "table"), 12);  // ten tables and the two full-text tables
  EXPECT_EQ(count_objects(*c, "index"), 3);
  EXPECT_EQ(count_objects(*c, "trigger"), 6);
  // foreign_keys is a per-connection setting that SQLite leaves off by default, so 1 here shows
  // that open_library turns it on for the connection it returns.
  EXPECT_EQ(scalar(*c, "PRAGMA foreign_keys"), 1);
  auto mode = *Statement::prepare(*c, "PRAGMA journal_mode");
  (void)mode.step();
  EXPECT_EQ(*mode.text(0), "wal");
  EXPECT_GE(sqlite3_libversion_number(), 3045000);
  sqlite3_close_v2(*c);  // `mode` is finalised after this; the connection closes then
}

// Version 0 is brought to 1 without losing the row already in clients. A file that reports a
// higher version is opened as it stands, and the tables dropped before reopening stay gone.
TEST(Database, VersionZeroKeepsDataAndVersionSevenIsLeftAlone) {
  TempDir dir;
  sqlite3* c = *open_library(dir.path());
  ASSERT_TRUE(exec(c,
                   "INSERT INTO clients(id,name,short_name,slug) VALUES('c1','Acme','AC','acme');"
                   "PRAGMA user_version = 0;"));
  sqlite3_close(c);
  c = *open_library(dir.path());
  EXPECT_EQ(scalar(c, "PRAGMA user_version"), 1);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients"), 1);
  // Version 7 with the clients table gone: nothing is re-created.
  ASSERT_TRUE(exec(c,
                   "DROP TRIGGER clients_ai; DROP TRIGGER clients_ad; DROP TRIGGER clients_au;"
                   "DROP TABLE clients_fts; DROP TABLE client_tags; PRAGMA user_version = 7;"));
  sqlite3_close(c);
  auto again = open_library(dir.path());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(scalar(*again, "PRAGMA user_version"), 7);
  EXPECT_EQ(scalar(*again, "SELECT count(*) FROM sqlite_master WHERE name = 'client_tags'"), 0);
  sqlite3_close(*again);
}

// A directory sitting at library.db makes opening fail, and the error's top text is exactly
// `opening ` plus that full path.
TEST(Database, OpeningAFolderInTheWayFailsWithItsPath) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "library.db");
  auto c = open_library(dir.path());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "opening " + (dir.path() / "library.db").string());
}

TEST(Database, DeletesCascadeAndTriggersFollowEveryUpdate) {
  TempDir dir;
  sqlite3* c = *open_library(dir.path());
  ASSERT_TRUE(exec(c, R"SQL(
    INSERT INTO clients(id,name,short_name,slug,category) VALUES('c1','Nordlicht','NL','nordlicht',NULL);
    INSERT INTO client_tags VALUES('c1','print');
    INSERT INTO color_groups(id,client_id,name,kind) VALUES('g1','c1','Primär','primary');
    INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) VALUES('k1','g1','A','#000000',0,0,0,0,0,0);
    INSERT INTO assets(id,client_id,kind,name,format,sha256) VALUES('a1','c1','logo','Mark','SVG','00');
    INSERT INTO asset_tags VALUES('a1','main');
    INSERT INTO collections(id,client_id,name) VALUES('col','c1','All');
    INSERT INTO collection_members VALUES('col','asset','a1');
    INSERT INTO moodboards(id,client_id,name) VALUES('m1','c1','Mood');
    INSERT INTO moodboard_items(id,moodboard_id,kind,asset_id) VALUES('i1','m1','asset','a1');
  )SQL"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 1);
  // Changing a column that is not indexed, here pinned, must leave the client findable.
  ASSERT_TRUE(exec(c, "UPDATE clients SET pinned = 1 WHERE id = 'c1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 1);
  // After the rename the slug still holds nordlicht. A plain match therefore still finds the row,
  // while a match limited to the name column finds nothing.
  ASSERT_TRUE(exec(c, "UPDATE clients SET name = 'Morgenrot' WHERE id = 'c1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 1);  // slug
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'name:nordlicht'"), 0);

  // Deleting the asset removes its tags but keeps the moodboard item that showed it, with asset_id
  // now NULL.
  ASSERT_TRUE(exec(c, "DELETE FROM assets WHERE id = 'a1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM asset_tags"), 0);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM moodboard_items WHERE asset_id IS NULL"), 1);
  // Deleting the client must also empty tables that reach it only through a parent row, such as
  // colors through its color group.
  ASSERT_TRUE(exec(c, "DELETE FROM clients WHERE id = 'c1'"));
  for (const char* t :
       {"client_tags", "color_groups", "colors", "collections", "collection_members", "moodboards", "moodboard_items"})
    EXPECT_EQ(scalar(c, (std::string("SELECT count(*) FROM ") + t).c_str()), 0) << t;
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 0);

  // With foreign keys enforced, a color naming a group that does not exist is refused, and the
  // error text is SQLite's message unchanged.
  auto bad = exec(c,
                  "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) "
                  "VALUES('k2','nope','A','#000000',0,0,0,0,0,0)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "FOREIGN KEY constraint failed");
  sqlite3_close(c);
}

// Typed getters refuse a value of another storage class and name the class, index and column.
// opt_text accepts NULL as an empty optional, and a failed prepare carries SQLite's own message.
TEST(Statement, ColumnTypesAreChecked) {
  TempDir dir;
  sqlite3* c = *open_library(dir.path());
  auto st = *Statement::prepare(c, "SELECT NULL AS category, 5 AS n, 'x' AS t");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(st.text(0).error().text(), "Invalid column type Null at index: 0, name: category");
  EXPECT_EQ(st.text(1).error().text(), "Invalid column type Integer at index: 1, name: n");
  EXPECT_EQ(st.int64(2).error().text(), "Invalid column type Text at index: 2, name: t");
  EXPECT_FALSE(*st.opt_text(0));
  EXPECT_EQ(*st.int64(1), 5);
  auto bad = Statement::prepare(c, "SELECT * FROM nowhere");
  EXPECT_EQ(bad.error().text(), "no such table: nowhere");
  sqlite3_close_v2(c);  // `st` is finalised after this; the connection closes then
}

// Four rows, read in rowid order, the second with a NULL where the list reads text. The
// function fails the step that reaches the row it names, as a corrupt page would.
struct RowFixture {
  // step_fails_at raises an SQL error when its two arguments are equal and returns 0 otherwise.
  // The unary plus turns the captureless lambda into the plain function pointer that
  // sqlite3_create_function takes.
  RowFixture() {
    sqlite3_open(":memory:", &conn);
    sqlite3_create_function(
        conn, "step_fails_at", 2, SQLITE_UTF8, nullptr,
        +[](sqlite3_context* ctx, int, sqlite3_value** v) {
          if (sqlite3_value_int(v[0]) == sqlite3_value_int(v[1]))
            sqlite3_result_error(ctx, "step failed", -1);
          else
            sqlite3_result_int(ctx, 0);
        },
        nullptr, nullptr);
    EXPECT_TRUE(exec(conn,
                     "CREATE TABLE t(n INTEGER, v TEXT);"
                     "INSERT INTO t VALUES (1, 'a'), (2, NULL), (3, 'c'), (4, 'd');"));
  }
  // sqlite3_close refuses while a statement on conn is still unfinalised. The tests therefore
  // declare their statements after the fixture, so those statements are destroyed first.
  ~RowFixture() { sqlite3_close(conn); }
  sqlite3* conn = nullptr;
};

// Row 2 holds the NULL, and with the filter the step that reaches n = 3 fails after rows 1 and 2.
// Strict ends at the first refused row. Skipping passes over refused rows but ends with a failing
// step's error. UntilBad passes over refused rows and stops quietly at the failing step, keeping
// the rows read so far.
TEST(Rows, EachPolicyTreatsARefusedRowAndAFailingStepAsNamed) {
  enum Policy { Strict, Skipping, UntilBad };
  using Outcome = std::variant<std::string, std::vector<std::string>>;  // the error, or the rows
  const std::string null_text = "Invalid column type Null at index: 0, name: v";
  struct Case {
    Policy policy;
    bool failing_step;
    Outcome expected;
  } cases[] = {
      {Strict, false, null_text},
      {Skipping, false, std::vector<std::string>{"a", "c", "d"}},
      {UntilBad, false, std::vector<std::string>{"a", "c", "d"}},
      {Strict, true, null_text},  // the refused row comes first
      {Skipping, true, std::string("step failed")},
      {UntilBad, true, std::vector<std::string>{"a"}},
  };
  RowFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "policy " << c.policy << (c.failing_step ? ", failing step" : ""));
    auto st = *Statement::prepare(f.conn,
                                  c.failing_step ? "SELECT v FROM t WHERE step_fails_at(n, 3) = 0" : "SELECT v FROM t");
    std::vector<std::string> rows;
    // on_row reads column 0 as text, which is refused for the NULL in row 2; that refusal is what
    // the three policies handle differently.
    auto on_row = append_to(rows, [](const Statement& s) { return s.text(0); });
    Result<void> r;
    if (c.policy == Strict) r = for_each_row_strict(st, on_row);
    if (c.policy == Skipping) r = for_each_row_skipping(st, on_row);
    if (c.policy == UntilBad) for_each_row_until_bad(st, on_row);
    const Outcome got = r ? Outcome(rows) : Outcome(r.error().text());
    EXPECT_EQ(got, c.expected);
  }
}

// Columns carries on after a failed read, giving an empty string or zero, and keeps only the first
// failure. first_int64 binds the listed values from ?1 onward, and fails when no row or no integer
// comes back.
TEST(Rows, ColumnsKeepTheFirstFailureAndFirstInt64NamesAnEmptyResult) {
  RowFixture f;
  auto st = *Statement::prepare(f.conn, "SELECT n, v, 'x' FROM t WHERE n = 2");
  ASSERT_TRUE(*st.step());
  Columns col(st);
  EXPECT_EQ(col.int64(0), 2);
  EXPECT_EQ(col.text(1), "");  // NULL where text was asked
  EXPECT_EQ(col.int64(2), 0);  // a second failure: the first is kept
  EXPECT_EQ(col.result(1).error().text(), "Invalid column type Null at index: 1, name: v");

  EXPECT_EQ(*first_int64(f.conn, "SELECT count(*) FROM t WHERE v = ?1", {"c"}), 1);
  EXPECT_EQ(first_int64(f.conn, "SELECT n FROM t WHERE n > 9").error().text(), "Query returned no rows");
  EXPECT_EQ(first_int64(f.conn, "SELECT v FROM t WHERE n = 1").error().text(),
            "Invalid column type Text at index: 0, name: v");
}

// A guard that is alive while an exception passes through poisons the lock for good. Every later
// lock() and with_db call then fails with the same fixed text, and with_db never calls its body.
TEST(AppStateLock, AHolderThatThrowsPoisonsItForGood) {
  TempDir dir;
  AppState state(*open_library(dir.path()));
  {
    auto g = state.db.lock();
    ASSERT_TRUE(g);
    EXPECT_TRUE(exec(**g, "SELECT 1"));
  }
  EXPECT_TRUE(state.db.lock());  // a normal release leaves it usable
  try {
    auto g = state.db.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(state.db.poisoned());
  for (int i = 0; i < 2; ++i) {
    auto g = state.db.lock();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().text(), "poisoned lock: another task failed inside");
  }
  bool ran = false;
  auto r = with_db(state, [&](sqlite3*) -> Result<int> {
    ran = true;
    return 1;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(r.error().text(), "poisoned lock: another task failed inside");
}

// with_db lets the body's exception reach its caller and leaves the lock poisoned behind it, while
// a body that returns normally hands its result straight through.
TEST(AppStateLock, ABodyThatThrowsInsideWithDbPoisonsIt) {
  TempDir dir;
  AppState state(*open_library(dir.path()));
  EXPECT_EQ(*with_db(state, [](sqlite3* c) { return first_int64(c, "SELECT 7"); }), 7);
  EXPECT_THROW((void)with_db(state, [](sqlite3*) -> Result<void> { throw std::runtime_error("inside"); }),
               std::runtime_error);
  EXPECT_TRUE(state.db.poisoned());
}

}  // namespace
}  // namespace velmora::db
