// The library database: schema on fresh and existing files, the cascade rules, the
// full-text triggers, and the poisoning connection lock.
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/app_state.h"
#include "db/database.h"
#include "db/statement.h"
#include "support/test_support.h"

namespace velmora::db {
namespace {

using testing::TempDir;

int64_t scalar(sqlite3* c, const char* sql) {
  auto st = Statement::prepare(c, sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return *st->int64(0);
}

int64_t count_objects(sqlite3* c, const char* type) {
  auto st = *Statement::prepare(c, "SELECT count(*) FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' "
                                   "AND name NOT LIKE '%fts_%'");
  st.bind(1, type);
  (void)st.step();
  return *st.int64(0);
}

TEST(Database, FreshFileGetsSchemaVersionOne) {
  TempDir dir;
  auto c = open_library(dir.path());
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
  EXPECT_EQ(count_objects(*c, "table"), 12);  // ten tables and the two full-text tables
  EXPECT_EQ(count_objects(*c, "index"), 3);
  EXPECT_EQ(count_objects(*c, "trigger"), 6);
  EXPECT_EQ(scalar(*c, "PRAGMA foreign_keys"), 1);
  auto mode = *Statement::prepare(*c, "PRAGMA journal_mode");
  (void)mode.step();
  EXPECT_EQ(*mode.text(0), "wal");
  EXPECT_GE(sqlite3_libversion_number(), 3045000);
  sqlite3_close_v2(*c);  // `mode` is finalised after this; the connection closes then
}

TEST(Database, VersionZeroKeepsDataAndVersionSevenIsLeftAlone) {
  TempDir dir;
  sqlite3* c = *open_library(dir.path());
  ASSERT_TRUE(exec(c, "INSERT INTO clients(id,name,short_name,slug) VALUES('c1','Acme','AC','acme');"
                      "PRAGMA user_version = 0;"));
  sqlite3_close(c);
  c = *open_library(dir.path());
  EXPECT_EQ(scalar(c, "PRAGMA user_version"), 1);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients"), 1);
  // Version 7 with the clients table gone: nothing is re-created.
  ASSERT_TRUE(exec(c, "DROP TRIGGER clients_ai; DROP TRIGGER clients_ad; DROP TRIGGER clients_au;"
                      "DROP TABLE clients_fts; DROP TABLE client_tags; PRAGMA user_version = 7;"));
  sqlite3_close(c);
  auto again = open_library(dir.path());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(scalar(*again, "PRAGMA user_version"), 7);
  EXPECT_EQ(scalar(*again, "SELECT count(*) FROM sqlite_master WHERE name = 'client_tags'"), 0);
  sqlite3_close(*again);
}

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
  ASSERT_TRUE(exec(c, "UPDATE clients SET pinned = 1 WHERE id = 'c1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 1);
  ASSERT_TRUE(exec(c, "UPDATE clients SET name = 'Morgenrot' WHERE id = 'c1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 1);  // slug
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'name:nordlicht'"), 0);

  ASSERT_TRUE(exec(c, "DELETE FROM assets WHERE id = 'a1'"));
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM asset_tags"), 0);
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM moodboard_items WHERE asset_id IS NULL"), 1);
  ASSERT_TRUE(exec(c, "DELETE FROM clients WHERE id = 'c1'"));
  for (const char* t : {"client_tags", "color_groups", "colors", "collections", "collection_members", "moodboards",
                        "moodboard_items"})
    EXPECT_EQ(scalar(c, (std::string("SELECT count(*) FROM ") + t).c_str()), 0) << t;
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM clients_fts WHERE clients_fts MATCH 'nordlicht'"), 0);

  auto bad = exec(c, "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) "
                     "VALUES('k2','nope','A','#000000',0,0,0,0,0,0)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "FOREIGN KEY constraint failed");
  sqlite3_close(c);
}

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
}

}  // namespace
}  // namespace velmora::db
