// Client commands through dispatch: creation with trimming, slugs and the standard-error
// line; listing with tags and counts; reading, changing and deleting.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::answer_text;
using testing::create_client;
using testing::exec_sql;
using testing::TestApp;

// Reads the client back through the client_get command and returns its slug field, so the slug
// checks go through the same command a caller would use.
std::string slug_of(TestApp& t, const std::string& id) {
  return answer(t.invoke("client_get", json::compact(json::Value{{"id", id}})))["slug"].get<std::string>();
}

TEST(ClientCreate, TrimsWhiteSpaceAndLogsTheTrimmedName) {
  TestApp t;
  ::testing::internal::CaptureStderr();
  // The name is wrapped in ideographic, no-break, tab and line-separator characters, and the short
  // name ends in a medium mathematical space. All of them are expected to be trimmed. The empty
  // category and the non-colour brand_color "nope" are stored exactly as given, so create does not
  // validate either field.
  std::string id = answer_text(t.invoke(
      "client_create",
      R"({"payload":{"name":"\u3000\u00a0 Acme GmbH\t\u2028","short_name":" AC\u205f","category":"","brand_color":"nope"}})"));
  // Captured standard error must be read back here, before the assertions, because capture runs
  // until GetCapturedStderr is called.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(id.size(), 26u);
  // The log line shows the trimmed name, not the raw one, separated from the new 26-character id
  // by a middle dot.
  EXPECT_EQ(err, "[client_create] inserted " + id + " · Acme GmbH\n");

  auto c = answer(t.invoke("client_get", json::compact(json::Value{{"id", id}})));
  EXPECT_EQ(c["name"], "Acme GmbH");
  EXPECT_EQ(c["short_name"], "AC");
  EXPECT_EQ(c["slug"], "acme-gmbh");
  EXPECT_EQ(c["category"], "");  // an empty text stays one
  EXPECT_EQ(c["brand_color"], "nope");
  EXPECT_EQ(c["status"], "active");
  EXPECT_EQ(c["favorite"], false);
  EXPECT_EQ(c["pinned"], false);
  // A notes field that was never sent reads back as JSON null, while the empty category above
  // stays an empty string.
  EXPECT_EQ(c["notes"], nullptr);
  EXPECT_EQ(c["tags"], json::Value::array());
  EXPECT_EQ(c["asset_count"], 0);
}

TEST(ClientCreate, BlankNameOrShortNameIsRefusedBeforeAnyWrite) {
  TestApp t;
  struct Case {
    const char* payload;
    const char* error;
  } cases[] = {
      {R"({"name":" \u3000 ","short_name":"  "})", "Name darf nicht leer sein"},
      {R"({"name":"Acme","short_name":"\u00a0\t"})", "Kürzel darf nicht leer sein"},
      {R"({"short_name":"AC"})", "invalid args `payload` for command `client_create`: missing field `name`"},
  };
  // The cases are a name of only whitespace, a short name of only whitespace, and a missing name.
  // The first two fail with the app's own German messages; the third fails in argument decoding
  // with the field named.
  for (const auto& c : cases) {
    auto r = t.invoke("client_create", std::string(R"({"payload":)") + c.payload + "}");
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // An empty list after all three cases shows that none of the refused requests wrote a row.
  EXPECT_EQ(*t.invoke("clients_list"), "[]");
}

TEST(ClientCreate, TakenSlugsAreNumberedFromTheBase) {
  TestApp t;
  // Names with no ASCII letters fall back to the base "client". Later collisions are numbered
  // starting at 2, so the third such client gets client-3.
  EXPECT_EQ(slug_of(t, create_client(t, "Ωμέγα")), "client");
  EXPECT_EQ(slug_of(t, create_client(t, "!!!")), "client-2");
  EXPECT_EQ(slug_of(t, create_client(t, "Ελλάς")), "client-3");

  // Only acme-2 taken: acme itself is free.
  exec_sql(t, "INSERT INTO clients(id,name,short_name,slug) VALUES('x2','Acme 2','A','acme-2')");
  EXPECT_EQ(slug_of(t, create_client(t, "Acme")), "acme");
  // For "ACME", "acme" and "acme-2" are both taken, so the counter moves on to acme-3.
  EXPECT_EQ(slug_of(t, create_client(t, "ACME")), "acme-3");
  // The base for "Acme 2" is already "acme-2", which is taken. The suffix is appended to that
  // whole base, giving acme-2-2, rather than incrementing the existing number.
  EXPECT_EQ(slug_of(t, create_client(t, "Acme 2")), "acme-2-2");
}

TEST(ClientCreate, ConcurrentCreationsGetDistinctSlugs) {
  TestApp t;
  std::vector<std::thread> threads;
  // Eight threads share one TestApp and create the same name at once. Distinct slugs are only
  // possible if picking a free slug and inserting the row cannot interleave between threads.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { create_client(t, "Same Name"); });
  for (auto& th : threads) th.join();
  auto list = answer(t.invoke("clients_list"));
  std::set<std::string> slugs;
  for (const auto& c : list) slugs.insert(c["slug"].get<std::string>());
  EXPECT_EQ(list.size(), 8u);
  EXPECT_EQ(slugs.size(), 8u);
  // Eight distinct slugs that include both the bare base and the -8 suffix mean every suffix from
  // 2 to 8 was used exactly once.
  EXPECT_TRUE(slugs.count("same-name") && slugs.count("same-name-8"));
}

TEST(ClientsList, OrderTagsAndAssetCounts) {
  TestApp t;
  exec_sql(t,
           "INSERT INTO clients(id,name,short_name,slug,pinned,updated_at) VALUES"
           "('old','Old','O','old',0,'2020-01-01 00:00:00'),"
           "('new','New','N','new',0,'2024-01-01 00:00:00'),"
           "('pin','Pinned','P','pin',1,'2019-01-01 00:00:00');"
           "INSERT INTO client_tags VALUES('new','brand'),('new','print'),('new',x'00');"
           "INSERT INTO assets(id,client_id,kind,name,format,sha256) VALUES"
           "('a1','old','logo','l','SVG','s'),('a2','old','font','f','TTF','s');");
  auto list = answer(t.invoke("clients_list"));
  ASSERT_EQ(list.size(), 3u);
  // Expected order is pinned first, then newest updated_at first. "pin" leads even though its date
  // is the oldest.
  EXPECT_EQ(list[0]["id"], "pin");
  EXPECT_EQ(list[1]["id"], "new");
  EXPECT_EQ(list[2]["id"], "old");
  std::set<std::string> tags;
  for (const auto& tag : list[1]["tags"]) tags.insert(tag.get<std::string>());
  // The set comparison checks tag membership only, not tag order.
  EXPECT_EQ(tags, (std::set<std::string>{"brand", "print"}));  // the blob tag is left out
  // asset_count is counted per client from the assets table. "old" has two assets, and the other
  // clients have none.
  EXPECT_EQ(list[2]["asset_count"], 2);
  EXPECT_EQ(list[0]["pinned"], true);

  // client_get never reads tags.
  EXPECT_EQ(answer(t.invoke("client_get", R"({"id":"new"})"))["tags"], json::Value::array());
}

// The list as it was made with one tag statement per client and written through a JSON
// value: the reference the two-statement list must match byte for byte.
std::string list_with_a_tag_statement_per_client(TestApp& t) {
  // The database lock is held for the whole build, so every statement below sees the same state.
  // The guard is dereferenced twice to reach the connection.
  auto g = t.app().state()->db.lock();
  auto clients = db::Statement::prepare(
      **g,
      "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at, "
      "updated_at,\n                (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id) AS asset_count\n"
      "           FROM clients c\n          ORDER BY pinned DESC, updated_at DESC");
  json::Value list = json::Value::array();
  while (*clients->step()) {
    const db::Statement& s = *clients;
    // The outer check unwraps the read result. A NULL column becomes JSON null rather than an
    // empty string.
    auto text = [&](int i) { return *s.opt_text(i) ? json::Value(**s.opt_text(i)) : json::Value(nullptr); };
    // A fresh tag statement is prepared for every client row. This is the per-client pattern that
    // the list command's output is compared against.
    auto tags = db::Statement::prepare(**g, "SELECT tag FROM client_tags WHERE client_id = ?1");
    tags->bind(1, *s.text(0));
    json::Value tag_list = json::Value::array();
    while (*tags->step())
      if (auto tag = tags->text(0)) tag_list.push_back(*tag);
    json::Value c = json::Value::object();
    // Text fields are filled first. created_at and updated_at are added after asset_count even
    // though their columns come earlier, so they appear last in the object.
    for (auto [key, column] : {std::pair{"id", 0},
                               {"name", 1},
                               {"short_name", 2},
                               {"slug", 3},
                               {"category", 4},
                               {"status", 5},
                               {"brand_color", 6}})
      c[key] = text(column);
    // favorite and pinned are read as integers, and any nonzero value becomes true.
    c["favorite"] = *s.int64(7) != 0;
    c["pinned"] = *s.int64(8) != 0;
    c["notes"] = text(9);
    c["tags"] = tag_list;
    c["asset_count"] = *s.int64(12);
    c["created_at"] = text(10);
    c["updated_at"] = text(11);
    list.push_back(c);
  }
  return json::compact(list);
}

TEST(ClientsList, SameAnswerAsOneTagStatementPerClient) {
  TestApp t;
  // Sixty clients in six groups of equal sort keys; tags inserted in scrambled orders,
  // some deleted and put back (so their row order differs from their key order), of
  // mixed case, digits, non-ASCII and one blob; every third client without tags; fields
  // that need escaping, and a name that is no valid UTF-8.
  exec_sql(t,
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) "
           "INSERT INTO clients(id,name,short_name,slug,category,brand_color,favorite,pinned,notes,updated_at) "
           "SELECT printf('c%02d', (i * 37) % 60), 'Client \"' || i || '\"', 'C' || i, 'slug-' || i, "
           "CASE WHEN i % 4 = 0 THEN NULL ELSE 'Kat' || char(10) || 'ä' END, "
           "CASE WHEN i % 5 = 0 THEN NULL ELSE '#A1B2C3' END, i % 2, i % 7 = 0, "
           "CASE WHEN i % 3 = 0 THEN 'tab' || char(9) || 'back\\slash' || char(1) END, "
           "'2024-01-0' || (i % 6 + 1) || ' 00:00:00' FROM n;"
           "UPDATE clients SET name = CAST(x'41ff42' AS TEXT) WHERE id = 'c05';"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 359) "
           "INSERT INTO client_tags(client_id, tag) "
           "SELECT printf('c%02d', (i * 7) % 60), "
           "  CASE i / 60 WHEN 0 THEN 'Zeta' WHEN 1 THEN 'alpha' WHEN 2 THEN '10' WHEN 3 THEN 'Ärger' "
           "  WHEN 4 THEN 'beta-' || (359 - i) ELSE 'a' END FROM n WHERE ((i * 7) % 60) % 3 != 0 ORDER BY random();"
           "DELETE FROM client_tags WHERE tag = 'alpha' AND client_id < 'c30';"
           "INSERT INTO client_tags(client_id, tag) SELECT DISTINCT client_id, 'alpha' FROM client_tags "
           "WHERE client_id < 'c30';"
           "INSERT INTO client_tags(client_id, tag) VALUES ('c01', x'00'), ('c01', 7);"
           "INSERT INTO assets(id,client_id,kind,name,format,sha256) VALUES"
           "('a1','c01','logo','l','SVG','s'),('a2','c01','font','f','TTF','s'),('a3','c02','icon','i','SVG','s');");
  auto list = t.invoke("clients_list");
  ASSERT_TRUE(list) << list.error().text();
  // Both sides are compact JSON strings, so field order, escaping and tag order must all agree.
  EXPECT_EQ(*list, list_with_a_tag_statement_per_client(t));
  // Only c01 has the tag 7. Its tags are expected in byte order: digits, then upper case, then
  // lower case. The integer is rendered as the text "7", and the blob is absent.
  EXPECT_NE(list->find(R"("tags":["10","7","Zeta","a","alpha",)"), std::string::npos) << *list;

  // With no clients the tag table is never read; with one, a broken tag table fails the
  // list, as the first per-client tag statement did.
  exec_sql(t, "DELETE FROM clients; DROP TABLE client_tags;");
  EXPECT_EQ(*t.invoke("clients_list"), "[]");
  create_client(t, "Acme");
  auto broken = t.invoke("clients_list");
  ASSERT_FALSE(broken);
  // The SQLite error text is passed through unchanged as the command's error.
  EXPECT_EQ(broken.error().text(), "no such table: client_tags");
}

TEST(ClientsList, AnUnreadableRowFailsTheWholeList) {
  TestApp t;
  create_client(t, "Fine");
  // favorite is stored as the real number 1.5. Unlike colors_for_client, which skips bad rows, the
  // client list fails outright and names column index 7.
  exec_sql(t, "INSERT INTO clients(id,name,short_name,slug,favorite) VALUES('bad','Bad','B','bad',1.5)");
  auto r = t.invoke("clients_list");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid column type Real at index: 7, name: favorite");
}

TEST(ClientGet, UnknownIdIsNull) {
  TestApp t;
  // An unknown id returns JSON null rather than an error, but an id of the wrong JSON type is
  // rejected during argument decoding.
  EXPECT_EQ(*t.invoke("client_get", R"({"id":"nobody"})"), "null");
  auto r = t.invoke("client_get", R"({"id":7})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid args `id` for command `client_get`: invalid type: integer `7`, expected a string");
}

TEST(ClientUpdate, AbsentFieldsStayAndSlugNeverChanges) {
  TestApp t;
  std::string id = create_client(t, "Acme", "AC");
  // updated_at is back-dated so the test can see that an update touches it, and notes is set so
  // the test can see it survive.
  exec_sql(t, "UPDATE clients SET updated_at = '2000-01-01 00:00:00', notes = 'keep' WHERE id = '" + id + "'");

  // A payload with only an id changes no field but still moves updated_at forward.
  EXPECT_EQ(*t.invoke("client_update", json::compact(json::Value{{"payload", {{"id", id}}}})), "null");
  auto c = answer(t.invoke("client_get", json::compact(json::Value{{"id", id}})));
  EXPECT_EQ(c["name"], "Acme");
  EXPECT_EQ(c["notes"], "keep");
  EXPECT_NE(c["updated_at"], "2000-01-01 00:00:00");

  // An empty name is accepted here, unlike at create. An explicit null for notes is treated like
  // an absent field, so "keep" stays. Renaming leaves the slug as "acme".
  json::Value p = {{"id", id},         {"name", ""},      {"status", "paused"},
                   {"favorite", true}, {"pinned", false}, {"notes", nullptr}};
  EXPECT_EQ(*t.invoke("client_update", json::compact(json::Value{{"payload", p}})), "null");
  c = answer(t.invoke("client_get", json::compact(json::Value{{"id", id}})));
  EXPECT_EQ(c["name"], "");
  EXPECT_EQ(c["status"], "paused");
  EXPECT_EQ(c["favorite"], true);
  EXPECT_EQ(c["pinned"], false);
  EXPECT_EQ(c["notes"], "keep");
  EXPECT_EQ(c["slug"], "acme");

  // An id that matches nothing succeeds and changes nothing.
  EXPECT_EQ(*t.invoke("client_update", R"({"payload":{"id":"nobody","name":"X"}})"), "null");
  // A wrongly typed field is rejected during decoding, before any row is looked up.
  auto r = t.invoke("client_update", R"({"payload":{"id":"x","favorite":"yes"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid args `payload` for command `client_update`: invalid type: string \"yes\", expected a boolean");
}

TEST(ClientDelete, TakesColoursAndAssetsAlongButLeavesContentFiles) {
  TestApp t;
  std::string id = create_client(t, "Acme");
  ASSERT_TRUE(t.invoke("color_create",
                       json::compact(json::Value{{"payload", {{"client_id", id}, {"name", "Red"}, {"hex", "f00"}}}})));
  testing::TempDir src;
  testing::write_file(src.path() / "logo.svg", "<svg/>");
  ASSERT_TRUE(t.invoke(
      "asset_create_from_file",
      json::compact(json::Value{
          {"payload", {{"client_id", id}, {"kind", "logo"}, {"source_path", (src.path() / "logo.svg").string()}}}})));
  // The sha256 taken from the asset row is used below to locate the stored content file.
  std::string sha = answer(t.invoke("assets_for_client", json::compact(json::Value{{"clientId", id}})))[0]["sha256"];

  EXPECT_EQ(*t.invoke("client_delete", json::compact(json::Value{{"id", id}})), "null");
  EXPECT_EQ(*t.invoke("clients_list"), "[]");
  EXPECT_EQ(*t.invoke("colors_for_client", json::compact(json::Value{{"clientId", id}})), "[]");
  EXPECT_EQ(*t.invoke("assets_for_client", json::compact(json::Value{{"clientId", id}})), "[]");
  // Counting the colors table directly shows that the colour rows are deleted, not just hidden
  // from the client's palette.
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM colors"), 0);
  // The content file under content/<first two characters of sha>/<sha> survives the client's
  // deletion.
  EXPECT_TRUE(std::filesystem::exists(t.library() / "content" / sha.substr(0, 2) / sha));
  // Deleting an id that matches nothing still succeeds with null.
  EXPECT_EQ(*t.invoke("client_delete", R"({"id":"nobody"})"), "null");
}

// Input is read and checked before the lock: with the lock poisoned, bad input still gets
// its own message, and only well-formed requests meet the poisoned lock.
TEST(LibraryCommands, InputErrorsComeBeforeTheLock) {
  TestApp t;
  // The lock guard is taken and an exception is thrown while it is held. That failure is what puts
  // the lock into the poisoned state the last three cases expect. The exception itself is
  // swallowed.
  try {
    auto g = t.app().state()->db.lock();
    throw std::runtime_error("task failed");
  } catch (const std::exception&) {
  }
  struct Case {
    const char* cmd;
    const char* args;
    const char* error;
  } cases[] = {
      {"client_create", R"({"payload":null})",
       "invalid args `payload` for command `client_create`: invalid type: null, expected struct CreateClient"},
      {"client_create", R"({"payload":{"name":" ","short_name":"A"}})", "Name darf nicht leer sein"},
      {"color_create", R"({"payload":{"client_id":"c","name":"n","hex":"#12"}})", "Hex-Wert ungültig"},
      {"assets_for_client", R"({"clientId":"c","kind":5})",
       "invalid args `kind` for command `assets_for_client`: invalid type: integer `5`, expected a string"},
      {"search_global", R"({"q":"a","limit":"x"})",
       "invalid args `limit` for command `search_global`: invalid type: string \"x\", expected i64"},
      {"asset_reveal", R"({"sha256":"../library.db"})", "Asset file missing"},
      {"client_create", R"({"payload":{"name":"Acme","short_name":"A"}})", "poisoned lock: another task failed inside"},
      {"search_global", R"({"q":"a"})", "poisoned lock: another task failed inside"},
      {"library_info", "{}", "poisoned lock: another task failed inside"},
  };
  // The first six cases fail on decoding, on blank-name or hex checks, or on a sha256 naming no
  // content file, all with their own messages. Only the three well-formed requests reach the
  // poisoned lock.
  for (const auto& c : cases) {
    auto r = t.invoke(c.cmd, c.args);
    ASSERT_FALSE(r) << c.cmd << " " << c.args;
    EXPECT_EQ(r.error().text(), c.error) << c.cmd << " " << c.args;
  }
}

}  // namespace
}  // namespace velmora
