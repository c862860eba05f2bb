// package_import and package_export through the command table: the rows an import writes,
// how it reads lenient documents, replacing a client, and failures that leave the library
// exactly as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>

#include <fmt/format.h>

#include "account/account.h"
#include "db/statement.h"
#include "package/build.h"
#include "package/import.h"
#include "package/zip/archive.h"
#include "package/zip/writer.h"
#include "platform/file_io.h"
#include "storage/storage.h"
#include "support/failing_alloc.h"
#include "support/fake_service.h"
#include "support/packages.h"
#include "support/test_support.h"
#include "support/zip_helpers.h"

namespace velmora::testing {
namespace {

class PackageImport : public ::testing::Test {
 protected:
  Result<std::string> import(const fs::path& pkg) {
    return app_.invoke("package_import", json::Value{{"path", pkg.string()}}.dump());
  }
  Result<std::string> import(const std::vector<Member>& members, const std::string& method = "deflate") {
    fs::path pkg = dir_.path() / ("p" + std::to_string(++n_) + ".velmora");
    python_zip(pkg, members, method);
    return import(pkg);
  }
  // A package written byte by byte, for layouts no archiver writes.
  fs::path raw_package(const std::vector<RawMember>& members) {
    fs::path pkg = dir_.path() / ("r" + std::to_string(++n_) + ".velmora");
    write_file(pkg, raw_zip(members));
    return pkg;
  }
  // The documents of the sample package (no asset files, no fonts or icons) as raw members, with `logos`
  // in place of its logo list and a manifest listing `listed`.
  static std::vector<RawMember> documents(const json::Value& logos, const std::vector<Member>& listed = {}) {
    std::vector<RawMember> out;
    for (const auto& m : sample_package()) {
      if (m.name.starts_with("assets/") || m.name == "manifest.json" || m.name == "fonts.json" ||
          m.name == "icons.json")
        continue;
      std::string data = m.name == "logos.json" ? text(logos) : m.data;
      out.push_back(deflated_member(m.name, bytes_of(data)));
    }
    out.push_back(deflated_member("manifest.json", bytes_of(text(manifest_for(listed)))));
    return out;
  }
  static json::Value logos_naming(const std::vector<std::string>& files) {
    json::Value items = json::Value::array();
    for (size_t i = 0; i < files.size(); ++i)
      items.push_back({{"id", "a-" + std::to_string(i)}, {"name", "L"}, {"format", "BIN"}, {"file", files[i]}});
    return {{"logos", items}};
  }
  void sql(const std::string& s) {
    auto g = app_.app().state()->db.lock();
    ASSERT_TRUE(g);
    ASSERT_TRUE(db::exec(**g, s)) << s;
  }
  // One column per row, joined by ",".
  std::string rows(const std::string& query) {
    auto g = app_.app().state()->db.lock();
    auto st = db::Statement::prepare(**g, query);
    EXPECT_TRUE(st) << query;
    std::string out;
    while (st && *st->step()) {
      if (!out.empty()) out += ",";
      const unsigned char* t = sqlite3_column_text(st->raw(), 0);
      out += t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    return out;
  }
  std::string dump() {
    auto g = app_.app().state()->db.lock();
    return dump_library(**g);
  }
  // The regular files of the content store with their sizes, and library_info's figure.
  std::string store() {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(app_.library() / "content"))
      if (e.is_regular_file())
        out += fs::relative(e.path(), app_.library()).string() + " " + std::to_string(e.file_size()) + "\n";
    auto info = json::parse(*app_.invoke("library_info"));
    return out + "library_info: " + (*info)["bytes_used"].dump();
  }
  // The sample package with `edit` applied to one of its documents.
  static std::vector<Member> edited(const std::string& name, const std::function<void(json::Value&)>& edit) {
    auto members = sample_package();
    for (auto& m : members)
      if (m.name == name) {
        auto doc = json::parse(m.data);
        edit(*doc);
        m.data = text(*doc);
      }
    return members;
  }

  TestApp app_;
  TempDir dir_;
  int n_ = 0;
};

TEST_F(PackageImport, SamplePackage) {
  ::testing::internal::CaptureStderr();
  auto r = import(sample_package());
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(
      *r,
      R"({"client_id":"c-north","name":"Northwind","counts":{"color_groups":2,"colors":3,"fonts":1,"icons":1,"logos":2}})");
  EXPECT_EQ(err, "[package_import] Northwind · 3 colors · 2 logos · 1 fonts · 1 icons\n");

  EXPECT_EQ(rows("SELECT id||'|'||name||'|'||short_name||'|'||slug||'|'||category||'|'||status||'|'||brand_color||'|'||"
                 "notes||'|'||favorite||pinned FROM clients"),
            "c-north|Northwind|NW|northwind|Retail|in-review|#112233|Imported|00");
  EXPECT_EQ(rows("SELECT id||':'||client_id||':'||name||':'||kind||':'||sort FROM color_groups ORDER BY sort"),
            "g-1:c-north:Primary:primary:0,g-2:c-north:Neutral:neutral:1");
  EXPECT_EQ(rows("SELECT id||':'||group_id||':'||hex||':'||rgb_r||'/'||rgb_g||'/'||rgb_b||':'||hsl_h||'/'||hsl_s||'/'||"
                 "hsl_l||':'||sort FROM colors ORDER BY id"),
            "k-1:g-1:#0A1B2C:10/27/44:210/63/11:0,k-2:g-1:#87CEEB:135/206/235:197/71/73:1,"
            "k-3:g-2:#808080:128/128/128:0/0/50:0");
  EXPECT_EQ(rows("SELECT id||':'||kind||':'||coalesce(sub_kind,'-')||':'||format||':'||bytes||':'||sort FROM assets "
                 "ORDER BY id"),
            "a-f1:font:-:OTF:5003:0,a-i1:icon:ui:SVG:18:0,a-l1:logo:primary:SVG:61:0,a-l2:logo:-:PNG:3012:1");
  EXPECT_EQ(
      rows("SELECT metadata_json FROM assets WHERE id = 'a-f1'"),
      R"({"background":null,"family":"Northwind Sans","foreground":null,"notes":null,"style":null,"weight":700})");
  EXPECT_EQ(rows("SELECT metadata_json FROM assets WHERE id = 'a-l1'"),
            R"({"background":null,"family":null,"foreground":null,"notes":null,"style":null,"weight":null})");

  // Every asset's bytes are in the store under their digest.
  for (const auto& m : sample_package()) {
    if (!m.name.starts_with("assets/")) continue;
    std::string d = storage::sha256_hex(m.data.data(), m.data.size());
    EXPECT_EQ(read_file(storage::content_path(app_.library(), d)), m.data) << m.name;
    EXPECT_EQ(rows("SELECT count(*) FROM assets WHERE sha256 = '" + d + "'"), "1");
  }
}

// Missing and mistyped keys of client.json: defaults, or the client's own messages.
TEST_F(PackageImport, ClientDocument) {
  struct Case {
    const char* what;
    std::string client_json;
    std::string expected;  // the client row, or the error text
  };
  const Case cases[] = {
      {"only the three required keys", R"({"id":"c1","name":"A","shortName":"a"})",
       "c1|A|a|imported|NULL|active|NULL|NULL"},
      {"mistyped optional keys count as absent",
       R"({"id":"c1","name":"A","shortName":"a","slug":5,"category":[],"status":null,"brandColor":{},"notes":true})",
       "c1|A|a|imported|NULL|active|NULL|NULL"},
      {"empty strings are taken", R"({"id":"","name":"","shortName":"","slug":"","status":""})", "||||NULL||NULL|NULL"},
      {"a key given twice: the last counts", R"({"id":"c1","id":"c2","name":"A","shortName":"a"})",
       "c2|A|a|imported|NULL|active|NULL|NULL"},
      {"numeric id", R"({"id":7,"name":"A","shortName":"a"})", "client.id missing"},
      {"array document", R"(["c1","A","a"])", "client.id missing"},
      {"name missing", R"({"id":"c1","shortName":"a"})", "client.name missing"},
      {"shortName mistyped", R"({"id":"c1","name":"A","shortName":null})", "client.shortName missing"},
      {"id checked before name", R"({"name":1})", "client.id missing"},
      {"not JSON", R"({"id":)", "client.json missing"},
      {"trailing text", R"({"id":"c1","name":"A","shortName":"a"} x)", "client.json missing"},
      {"not UTF-8", "{\"id\":\"c\xff\",\"name\":\"A\",\"shortName\":\"a\"}", "client.json missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sql("DELETE FROM clients");
    auto members = sample_package();
    put(members, "client.json", c.client_json);
    auto r = import(members);
    std::string got = r ? rows(
                              "SELECT id||'|'||name||'|'||short_name||'|'||slug||'|'||coalesce(category,'NULL')||'|'||"
                              "status||'|'||coalesce(brand_color,'NULL')||'|'||coalesce(notes,'NULL') FROM clients")
                        : r.error().text();
    EXPECT_EQ(got, c.expected);
  }
  auto members = sample_package();
  std::erase_if(members, [](auto& m) { return m.name == "client.json"; });
  auto r = import(members);
  EXPECT_EQ(r ? "(imported)" : r.error().text(), "client.json missing");
}

// colors.json: lenient values, sort positions that count skipped elements, colour text in
// its canonical form.
TEST_F(PackageImport, ColourDocument) {
  auto members = sample_package();
  put(members, "colors.json", R"({"groups":[
    {"id":"g0","name":"First","colors":[
      {"id":"c0","hex":"#a1b2c3","rgb":[300,-5],"name":"x"},
      {"id":"","hex":"#FFFFFF"},
      {"id":"c2","rgb":[12.5,"text",7,99],"hsl":"no"},
      {"id":"c3","hex":"abc","rgb":[1,2,18446744073709551615],"hsl":[-1,9223372036854775807,2]},
      {"id":"c4","hex":" ##0a0B0c\t"}]},
    {"id":"","name":"Skipped","colors":[{"id":"lost"}]},
    {"id":"g2","kind":"accent","colors":{}},
    "not an object",
    {"id":"g4","name":7,"kind":null}]})");
  auto r = import(members);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(r->find(R"("color_groups":3,"colors":4)"), std::string::npos) << *r;
  EXPECT_EQ(rows("SELECT id||':'||name||':'||kind||':'||sort FROM color_groups ORDER BY sort"),
            "g0:First:custom:0,g2::accent:2,g4::custom:4");
  EXPECT_EQ(rows("SELECT id||':'||name||':'||hex||':'||rgb_r||'/'||rgb_g||'/'||rgb_b||':'||hsl_h||'/'||hsl_s||'/'||"
                 "hsl_l||':'||sort FROM colors ORDER BY sort"),
            "c0:x:#A1B2C3:300/-5/0:0/0/0:0,c2::#000000:0/0/7:0/0/0:2,"
            "c3::#AABBCC:1/2/0:-1/9223372036854775807/2:3,c4::#0A0B0C:0/0/0:0/0/0:4");

  for (const char* colors : {"{\"groups\": 5", "[1,2]", "{\"groups\":{}}"}) {
    SCOPED_TRACE(colors);
    put(members, "colors.json", colors);
    r = import(members);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NE(r->find(R"("color_groups":0,"colors":0)"), std::string::npos) << *r;
  }
  std::erase_if(members, [](auto& m) { return m.name == "colors.json"; });
  r = import(members);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(r->find(R"("color_groups":0,"colors":0)"), std::string::npos) << *r;
}

// The asset lists: skipped items keep their place in the sort order, shared bytes are
// stored once, `bytes` in the document is ignored, metadata is copied as given.
TEST_F(PackageImport, AssetLists) {
  auto members = sample_package();
  put(members, "assets/logos/same.svg", sample_package()[2].data);  // the bytes of l1.svg
  put(members, "logos.json", R"({"logos":[
    {"id":"a0","file":"assets/logos/l1.svg","bytes":1,"format":5,"background":{"b":1,"a":[true]},"weight":"700"},
    {"file":"assets/logos/l2.png"},
    {"id":"a2"},
    {"id":"a3","file":"assets/logos/same.svg","name":"Copy","kind":"mono","style":null},
    {"id":"","file":"assets/logos/l2.png"}]})");
  put(members, "fonts.json", R"({"fonts":"none"})");
  std::erase_if(members, [](auto& m) { return m.name == "icons.json"; });
  auto r = import(members);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(r->find(R"("fonts":0,"icons":0,"logos":2)"), std::string::npos) << *r;
  std::string d = storage::sha256_hex(members[2].data.data(), members[2].data.size());
  EXPECT_EQ(
      rows("SELECT id||':'||name||':'||format||':'||coalesce(sub_kind,'NULL')||':'||sha256||':'||bytes||':'||sort "
           "FROM assets ORDER BY sort"),
      "a0::BIN:NULL:" + d + ":61:0,a3:Copy:BIN:mono:" + d + ":61:3");
  EXPECT_EQ(
      rows("SELECT metadata_json FROM assets WHERE id = 'a0'"),
      R"({"background":{"a":[true],"b":1},"family":null,"foreground":null,"notes":null,"style":null,"weight":"700"})");
  EXPECT_EQ(dump_tree(app_.library() / "content"), d.substr(0, 2) + "/\n" + d.substr(0, 2) + "/" + d + " 61\n");
}

// A second import of the same client replaces it: old rows go, tags too, ids stay.
TEST_F(PackageImport, ReplacesExistingClient) {
  sql("INSERT INTO clients (id, name, short_name, slug, favorite, pinned) VALUES ('c-north', 'Old', 'O', 'old', 1, 1);"
      "INSERT INTO client_tags VALUES ('c-north', 'vip');"
      "INSERT INTO color_groups (id, client_id, name, kind) VALUES ('g-old', 'c-north', 'Old', 'custom');"
      "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l) "
      "VALUES ('k-old', 'g-old', 'Old', '#000000', 0, 0, 0, 0, 0, 0);"
      "INSERT INTO assets (id, client_id, kind, name, format, sha256) VALUES ('a-old', 'c-north', 'logo', 'x', 'SVG', "
      "'ab');"
      "INSERT INTO clients (id, name, short_name, slug) VALUES ('c-other', 'Other', 'OT', 'other');");
  ASSERT_TRUE(import(sample_package()));
  auto r = import(sample_package());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(rows("SELECT id||':'||name||':'||favorite||pinned FROM clients ORDER BY id"),
            "c-north:Northwind:00,c-other:Other:00");
  EXPECT_EQ(rows("SELECT count(*) FROM client_tags"), "0");
  EXPECT_EQ(rows("SELECT group_concat(id) FROM (SELECT id FROM color_groups ORDER BY id)"), "g-1,g-2");
  EXPECT_EQ(rows("SELECT group_concat(id) FROM (SELECT id FROM colors ORDER BY id)"), "k-1,k-2,k-3");
  EXPECT_EQ(rows("SELECT group_concat(id) FROM (SELECT id FROM assets ORDER BY id)"), "a-f1,a-i1,a-l1,a-l2");
}

// Each way the transaction can fail: the message of the failing step, the library's rows
// exactly as before (the old client included), the content store and library_info's
// figure as before (entries that were there stay, whether rows use them or not), and no
// file outside the content store changes.
TEST_F(PackageImport, FailureLeavesLibraryUnchanged) {
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c-north', 'Old', 'O', 'old');"
      "INSERT INTO client_tags VALUES ('c-north', 'vip');"
      "INSERT INTO color_groups (id, client_id, name, kind) VALUES ('g-old', 'c-north', 'Old', 'custom');"
      "INSERT INTO clients (id, name, short_name, slug) VALUES ('c-other', 'Other', 'OT', 'taken');"
      "INSERT INTO color_groups (id, client_id, name, kind) VALUES ('g-taken', 'c-other', 'G', 'custom');"
      "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l) "
      "VALUES ('k-taken', 'g-taken', 'K', '#000000', 0, 0, 0, 0, 0, 0);"
      "INSERT INTO assets (id, client_id, kind, name, format, sha256) VALUES ('a-taken', 'c-other', 'icon', 'x', "
      "'SVG', 'ab');");
  // The sample's PNG is another client's asset already, its font a file no row names.
  for (const auto& m : sample_package()) {
    if (m.name != "assets/logos/l2.png" && m.name != "assets/fonts/f1.otf") continue;
    auto stored = storage::store_bytes(app_.library(), bytes_of(m.data));
    ASSERT_TRUE(stored);
    if (m.name.ends_with(".png"))
      sql("INSERT INTO assets (id, client_id, kind, name, format, sha256) VALUES ('a-png', 'c-other', 'logo', 'p', "
          "'PNG', '" +
          stored->address + "')");
  }
  struct Case {
    const char* what;
    std::function<void(std::vector<Member>&)> change;
    std::string expected;
    bool refuse_commit = false;
  };
  auto replace = [](std::string name, std::string from, std::string to) {
    return [=](std::vector<Member>& ms) {
      for (auto& m : ms)
        if (m.name == name) m.data.replace(m.data.find(from), from.size(), to);
    };
  };
  const Case cases[] = {
      {"slug of another client", replace("client.json", "\"northwind\"", "\"taken\""),
       "client insert failed: UNIQUE constraint failed: clients.slug"},
      {"group id of another client", replace("colors.json", "\"g-2\"", "\"g-taken\""),
       "color_group failed: UNIQUE constraint failed: color_groups.id"},
      {"colour id of another client", replace("colors.json", "\"k-3\"", "\"k-taken\""),
       "color failed: UNIQUE constraint failed: colors.id"},
      {"first logo's id of another client", replace("logos.json", "\"a-l1\"", "\"a-taken\""),
       "logo insert failed: UNIQUE constraint failed: assets.id"},
      {"icon id of another client", replace("icons.json", "\"a-i1\"", "\"a-taken\""),
       "icon insert failed: UNIQUE constraint failed: assets.id"},
      {"font file missing", replace("fonts.json", "assets/fonts/f1.otf", "assets/fonts/none.otf"),
       "asset missing: assets/fonts/none.otf"},
      {"icon file named in another case", replace("icons.json", "assets/icons/i1.svg", "assets/icons/I1.svg"),
       "asset missing: assets/icons/I1.svg"},
      {"the commit refused", [](auto&) {}, "constraint failed", true},
  };
  const std::string before = dump(), store_before = store();
  auto outside_content = [&] {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(app_.home())) {
      std::string rel = fs::relative(e.path(), app_.home()).string();
      if (rel.starts_with("Velmora/Library/content") || rel.starts_with("Velmora/Library/library.db")) continue;
      out += rel + "\n";
    }
    return out;
  };
  const std::string files_before = outside_content();
  static int commits_to_refuse = 0;
  {
    auto g = app_.app().state()->db.lock();
    ASSERT_TRUE(g);
    sqlite3_commit_hook(
        **g, [](void*) { return commits_to_refuse > 0 ? commits_to_refuse-- : 0; }, nullptr);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto members = sample_package();
    c.change(members);
    commits_to_refuse = c.refuse_commit ? 1 : 0;
    auto r = import(members);
    EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), c.expected);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(store(), store_before);
    EXPECT_EQ(outside_content(), files_before);
  }
  // The library is still usable: the same package without the conflict goes in.
  EXPECT_TRUE(import(sample_package()));
  auto g = app_.app().state()->db.lock();
  sqlite3_commit_hook(**g, nullptr, nullptr);
}

// Many items naming one highly compressible member: the member is decompressed and stored
// once and every row reuses its digest, and the lock stays free while it is stored.
TEST_F(PackageImport, AMemberNamedByManyItemsIsReadOnceWithTheLockFree) {
  const size_t size = 256 << 20;
  const std::string zeros(size, '\0');
  const std::string digest = storage::sha256_hex(zeros.data(), zeros.size());
  std::vector<std::string> files(1000, "assets/logos/big.bin");
  auto members = documents(logos_naming(files), {{"assets/logos/big.bin", zeros}});
  members.push_back(deflated_member("assets/logos/big.bin", bytes_of(zeros)));
  fs::path pkg = raw_package(members);
  ASSERT_LT(fs::file_size(pkg), 1u << 20);

  auto started = std::chrono::steady_clock::now();
  auto done = std::async(std::launch::async, [&] { return import(pkg); });
  // Once the member is being written, the library answers at once.
  bool writing = false;
  while (!writing && done.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout)
    writing = store_writing(app_.library());
  ASSERT_TRUE(writing) << "the import ended before its member was seen being written";
  auto listed = app_.invoke("clients_list");
  EXPECT_TRUE(listed) << listed.error().text();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "clients_list waited for the import";
  auto r = done.get();
  ASSERT_TRUE(r) << r.error().text();
  // Reading the member once per item would take minutes; once takes about a second.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_NE(r->find(R"("logos":1000)"), std::string::npos) << *r;
  EXPECT_EQ(
      rows("SELECT count(*) || ':' || count(DISTINCT sha256) || ':' || min(sha256) || ':' || min(bytes) FROM assets"),
      "1000:1:" + digest + ":" + std::to_string(size));
  EXPECT_EQ(dump_tree(app_.library() / "content"),
            digest.substr(0, 2) + "/\n" + digest.substr(0, 2) + "/" + digest + " " + std::to_string(size) + "\n");
}

// Archives whose members share compressed data, or whose headers disagree on a name, and
// packages that would decompress more than an import may: refused before anything is
// read, with a text naming the member, and the library's rows stay as they were.
TEST_F(PackageImport, HostileArchivesAreRefusedBeforeAnythingIsRead) {
  ASSERT_TRUE(import(sample_package()));
  const std::string before = dump();
  const std::string content_before = dump_tree(app_.library() / "content");

  const auto zeros = std::vector<uint8_t>(8 << 20, 0);
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("assets/logos/l" + std::to_string(i) + ".bin");
  // 200 names for one local record of 8 MiB of zeros.
  auto shared = documents(logos_naming(names));
  const RawMember first = deflated_member(names[0], zeros);
  for (size_t i = 0; i < names.size(); ++i) {
    RawMember m = first;
    m.name = names[i];
    if (i > 0) m.shares_offset = 0;
    shared.insert(shared.begin() + static_cast<ptrdiff_t>(i), m);
  }
  // One member whose data holds the next member whole.
  RawMember inner = deflated_member("assets/logos/inner.bin", zeros);
  RawMember outer = stored_member("assets/logos/outer.bin", local_record(inner));
  inner.shares_offset = 30 + outer.name.size();
  auto nested = documents(logos_naming({"assets/logos/outer.bin", "assets/logos/inner.bin"}));
  nested.insert(nested.begin(), {outer, inner});
  // Five members declaring 1 GiB each: more than one import may decompress.
  auto large = documents(logos_naming({"a/1", "a/2", "a/3", "a/4", "a/5"}));
  for (const char* name : {"a/1", "a/2", "a/3", "a/4", "a/5"}) {
    RawMember m = stored_member(name, bytes_of("tiny"));
    m.uncompressed_size = uint64_t{1} << 30;
    large.push_back(m);
  }
  // A document larger than a document may be.
  auto big_doc = documents(logos_naming({}));
  big_doc.erase(big_doc.begin());  // client.json
  big_doc.push_back(deflated_member("client.json", std::vector<uint8_t>(65 << 20, ' ')));

  struct Case {
    const char* what;
    std::vector<RawMember> members;
    std::string text;
  } cases[] = {
      {"many names, one record", shared,
       "zip: member assets/logos/l1.bin is named assets/logos/l0.bin in its local header"},
      {"a member inside another", nested, "zip: member assets/logos/outer.bin overlaps member assets/logos/inner.bin"},
      {"more than an import may decompress", large,
       "package: its members declare more than the 4 GiB one import may decompress"},
      {"a document over its cap", big_doc,
       "package: client.json declares 68157440 bytes, more than the 64 MiB a document may hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto started = std::chrono::steady_clock::now();
    auto r = import(raw_package(c.members));
    EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), c.text);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(dump_tree(app_.library() / "content"), content_before);
  }
}

// Whatever stands at a member's content path is replaced unless it is a regular file of
// the right length.
TEST_F(PackageImport, EntriesInTheWayAreReplaced) {
  auto members = sample_package();
  auto path_of = [&](const std::string& name) {
    for (const auto& m : members)
      if (m.name == name)
        return storage::content_path(app_.library(), storage::sha256_hex(m.data.data(), m.data.size()));
    return fs::path();
  };
  fs::create_directories(path_of("assets/logos/l1.svg") / "sub");
  write_file(path_of("assets/logos/l2.png"), "cut");
  write_file(path_of("assets/fonts/f1.otf"), "");
  auto r = import(members);
  ASSERT_TRUE(r) << r.error().text();
  for (const auto& m : members) {
    if (!m.name.starts_with("assets/")) continue;
    EXPECT_EQ(read_file(path_of(m.name)), m.data) << m.name;
  }
}

// A member that the disk cannot take (a file-size limit stands in for a full disk): the
// system's text, no row, and no file left in the store, temporary or not.
TEST_F(PackageImport, AMemberTheDiskCannotTakeFailsCleanly) {
  auto members = sample_package();
  put(members, "assets/logos/l2.png", std::string(1 << 20, 'p'));
  put(members, "manifest.json", text(manifest_for({})));
  fs::path pkg = dir_.path() / "big.velmora";
  python_zip(pkg, members);
  const std::string content_before = dump_tree(app_.library() / "content");
  Result<std::string> r = fail("not run");
  with_file_size_limit(256 * 1024, [&] { r = import(pkg); });
  EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), Error::os(EFBIG).text());
  EXPECT_EQ(rows("SELECT count(*) FROM clients"), "0");
  EXPECT_EQ(dump_tree(app_.library() / "content"), content_before);
}

// Publishing stops part-way (the last member's content folder cannot be made: a file
// stands at its name): the system's text, no row, and the members already renamed into
// the store are taken back with the failure.
TEST_F(PackageImport, MembersPublishedBeforeAFailureAreTakenBack) {
  auto members = sample_package();
  std::map<std::string, std::string> prefix;  // member -> its entry's folder
  for (const auto& m : members)
    if (m.name.starts_with("assets/")) prefix[m.name] = storage::sha256_hex(m.data.data(), m.data.size()).substr(0, 2);
  for (const auto& [name, p] : prefix) {
    if (name != "assets/icons/i1.svg") {
      ASSERT_NE(p, prefix["assets/icons/i1.svg"]) << name;
    }
  }
  write_file(app_.library() / "content" / prefix["assets/icons/i1.svg"], "in the way");
  const std::string before = dump(), store_before = store();
  auto r = import(members);
  EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), Error::os(EEXIST).text());
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(store(), store_before);
}

// Memory running out at any point of the transaction or of the take-back after it: each
// allocation the write makes fails in turn, once. The answer is "out of memory" (or, when
// memory ran out only while a refused import was being taken back, the refusal); the rows,
// the store and library_info are as before, and nothing leaves by an exception. Once no
// allocation is left to fail, the import commits.
TEST_F(PackageImport, MemoryRunningOutInTheWriteLeavesTheLibraryAsItWas) {
  if (!kFailingAllocAvailable) GTEST_SKIP() << "AddressSanitizer owns operator new";
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c-other', 'Other', 'OT', 'taken')");
  auto conflicting = edited("client.json", [](json::Value& d) { d["slug"] = "taken"; });
  const std::string conflict = "client insert failed: UNIQUE constraint failed: clients.slug";
  fs::path refused = dir_.path() / "refused.velmora", good = dir_.path() / "good.velmora";
  python_zip(refused, conflicting);
  python_zip(good, sample_package());

  for (const fs::path& pkg : {refused, good}) {
    SCOPED_TRACE(pkg.filename().string());
    const std::string before = dump(), store_before = store();
    for (uint64_t n = 1;; ++n) {
      auto prepared = package::prepare_import(pkg, app_.library());
      ASSERT_TRUE(prepared) << prepared.error().text();
      ASSERT_EQ(prepared->added.size(), 4u);
      Result<package::Written> w = fail("not run");
      bool ran_out = false;
      {
        auto g = app_.app().state()->db.lock();
        ASSERT_TRUE(g);
        fail_allocation(n);
        w = package::write_import(**g, *prepared);
        ran_out = allocation_failed();
      }
      if (!ran_out) {
        EXPECT_EQ(w ? std::string("(written)") : w.error().text(), pkg == good ? "(written)" : conflict);
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      ASSERT_FALSE(w);
      if (w.error().text() != conflict) {
        ASSERT_EQ(w.error().text(), "out of memory");
      }
      ASSERT_EQ(dump(), before);
      ASSERT_EQ(store(), store_before);
    }
  }
  EXPECT_EQ(rows("SELECT id FROM assets ORDER BY id"), "a-f1,a-i1,a-l1,a-l2");
}

// A package with a self-extractor's stub in front, its offsets not adjusted.
TEST_F(PackageImport, APackageWithDataPrependedImports) {
  TempDir tree;
  write_tree(tree.path(), sample_package());
  fs::path zip = dir_.path() / "infozip.zip", sfx = dir_.path() / "sfx.velmora";
  ASSERT_EQ(sh("cd '" + tree.path().string() + "' && zip -qr '" + zip.string() + "' ."), 0);
  write_file(dir_.path() / "stub", std::string(10000, '\x7f'));
  ASSERT_EQ(sh("cat '" + (dir_.path() / "stub").string() + "' '" + zip.string() + "' > '" + sfx.string() + "'"), 0);
  auto r = import(sfx);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(r->find(R"("fonts":1,"icons":1,"logos":2)"), std::string::npos) << *r;
}

// Path arguments: a NUL byte is refused before the file system is touched, and what is
// not a regular file is refused before it is read, at once.
TEST_F(PackageImport, PathsThatNameNoRegularFile) {
  ASSERT_EQ(::mkfifo((dir_.path() / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir_.path() / "folder.velmora");
  for (const fs::path& p : {dir_.path() / "fifo", fs::path("/dev/zero"), dir_.path() / "folder.velmora"}) {
    auto r = import(p);
    EXPECT_EQ(r ? *r : r.error().text(), "not a regular file: " + p.string());
  }
  python_zip(dir_.path() / "real.velmora", sample_package());
  std::string nul =
      json::compact(json::Value{{"path", (dir_.path() / "real.velmora").string() + std::string("\0.x", 3)}});
  auto r = app_.invoke("package_import", nul);
  EXPECT_EQ(r ? *r : r.error().text(),
            "invalid args `path` for command `package_import`: a path may not hold a NUL byte");
  r = app_.invoke("package_export",
                  json::compact(json::Value{{"clientId", "c"}, {"dest", std::string("/tmp/x\0y", 8)}}));
  EXPECT_EQ(r ? *r : r.error().text(),
            "invalid args `dest` for command `package_export`: a path may not hold a NUL byte");
  EXPECT_EQ(rows("SELECT count(*) FROM clients"), "0");
}

TEST_F(PackageImport, ArgumentsAndExport) {
  auto r = app_.invoke("package_import", "{}");
  EXPECT_EQ(r ? *r : r.error().text(),
            "invalid args `path` for command `package_import`: command package_import missing required key path");
  r = app_.invoke("package_import", R"({"path": 5})");
  EXPECT_EQ(r ? *r : r.error().text(),
            "invalid args `path` for command `package_import`: invalid type: integer `5`, expected a string");
  r = import(dir_.path() / "absent.velmora");
  EXPECT_EQ(r ? *r : r.error().text(), "open " + (dir_.path() / "absent.velmora").string());

  std::string before = dump_tree(app_.home());
  r = app_.invoke("package_export", R"({"clientId": "c-north", "dest": "/nonexistent/dir/x.velmora"})");
  EXPECT_EQ(r ? *r : r.error().text(), "\"scaffold\"");
  EXPECT_EQ(dump_tree(app_.home()), before);
  r = app_.invoke("package_export", R"({"clientId": "c-north"})");
  EXPECT_EQ(r ? *r : r.error().text(),
            "invalid args `dest` for command `package_export`: command package_export missing required key dest");
}

// A client's brand colour that is no colour is left out: the client is imported without
// one, and the text is stored nowhere.
TEST_F(PackageImport, BrandColoursThatAreNoColoursAreLeftOut) {
  auto brand = [](std::string v) { return [=](json::Value& d) { d["brandColor"] = v; }; };
  const std::string long_text = "#" + std::string(5000, 'a');
  struct Case {
    const char* what;
    std::string value;
  } cases[] = {
      {"a url", "url(https://brand-beacon.example/b)"},
      {"an expression", "expression(fetch('//x.example'))"},
      {"a declaration joined on", "#112233;background-image:url(//x.example/i)"},
      {"an over-long text", long_text},
      {"a colour name", "red"},
      {"the empty text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import(edited("client.json", brand(c.value)));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(rows("SELECT id||'|'||coalesce(brand_color,'NULL') FROM clients"), "c-north|NULL");
    if (c.value.size() > 3) {
      EXPECT_EQ(dump().find(c.value), std::string::npos);
    }
  }
}

// A palette colour whose hex is no colour refuses the package, naming the value (quoted,
// cut after 60 bytes); nothing is imported.
TEST_F(PackageImport, ColourHexesThatAreNoColoursAreRefused) {
  const std::string before = dump(), store_before = store();
  auto hex = [](std::string v) { return [=](json::Value& d) { d["groups"][1]["colors"][0]["hex"] = v; }; };
  struct Case {
    const char* what;
    std::string value;
    std::string error;
  } cases[] = {
      {"a url", "url(https://hex-beacon.example/H)",
       R"m(color "k-3": hex is not a colour: "url(https://hex-beacon.example/H)")m"},
      {"a declaration", "#808080; color: red", R"m(color "k-3": hex is not a colour: "#808080; color: red")m"},
      {"control characters", std::string("#80\n8080\0", 9), R"m(color "k-3": hex is not a colour: "#80\n8080\u0000")m"},
      {"an over-long text", "#" + std::string(5000, 'a'),
       "color \"k-3\": hex is not a colour: \"#" + std::string(59, 'a') + "…\""},
      {"a colour name", "red", R"m(color "k-3": hex is not a colour: "red")m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import(edited("colors.json", hex(c.value)));
    EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), c.error);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(store(), store_before);
  }
}

// The program's own packages import again: clients created with any brand colour text,
// as client_create stores it, and a colour the user added, written by the package writer
// and imported into another library.
TEST_F(PackageImport, PackagesTheWriterMadeOfAnyBrandColourImport) {
  TestApp source;
  for (const std::string brand : {"", "red", "#8f7bf0ff", "8f7bf0"}) {
    SCOPED_TRACE(brand);
    auto id = source.invoke(
        "client_create",
        json::compact(json::Value{
            {"payload",
             {{"name", "Brand " + brand}, {"short_name", "BR"}, {"category", nullptr}, {"brand_color", brand}}}}));
    ASSERT_TRUE(id) << id.error().text();
    const std::string client = *json::parse(*id);
    auto color = source.invoke(
        "color_create",
        json::compact(json::Value{
            {"payload", {{"client_id", client}, {"name", "Ink"}, {"hex", " #0a1b2c "}, {"kind", nullptr}}}}));
    ASSERT_TRUE(color) << color.error().text();
    Result<std::vector<uint8_t>> bytes = fail("not built");
    {
      auto g = source.app().state()->db.lock();
      ASSERT_TRUE(g);
      bytes = package::build_velmora_in_memory(**g, source.library(), client);
    }
    ASSERT_TRUE(bytes) << bytes.error().text();
    const fs::path pkg = dir_.path() / ("own" + std::to_string(++n_) + ".velmora");
    write_file(pkg, std::string(bytes->begin(), bytes->end()));
    auto r = import(pkg);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(rows("SELECT coalesce(brand_color,'NULL') FROM clients WHERE id = '" + client + "'"),
              brand == "8f7bf0" ? "#8F7BF0" : "NULL");
    EXPECT_EQ(rows("SELECT c.hex FROM colors c JOIN color_groups g ON g.id = c.group_id WHERE g.client_id = '" +
                   client + "'"),
              "#0A1B2C");
  }
}

// Asset ids and formats become parts of the member names the package writer makes: any
// that could act as a path is refused, naming the value; safe ones, however odd, import.
TEST_F(PackageImport, AssetIdsAndFormatsThatCouldActAsPathsAreRefused) {
  const std::string before = dump(), store_before = store();
  auto logo = [](const char* key, std::string v) { return [=](json::Value& d) { d["logos"][1][key] = v; }; };
  struct Case {
    const char* what;
    std::function<void(json::Value&)> edit;
    std::string error;
  } cases[] = {
      {"parent folders", logo("id", "../../../../home/victim/.config/autostart/x"),
       R"m(Unsafe asset id in logos.json: "../../../../home/victim/.config/autostart/x")m"},
      {"backslashes", logo("id", "..\\..\\evil"), R"m(Unsafe asset id in logos.json: "..\\..\\evil")m"},
      {"a slash", logo("id", "a/b"), R"m(Unsafe asset id in logos.json: "a/b")m"},
      {"a dot segment", logo("id", ".."), R"m(Unsafe asset id in logos.json: "..")m"},
      {"a drive letter", logo("id", "C:evil"), R"m(Unsafe asset id in logos.json: "C:evil")m"},
      {"NUL", logo("id", std::string("a\0b", 3)), R"m(Unsafe asset id in logos.json: "a\u0000b")m"},
      {"a control character", logo("id", "a\x1b[2Jb"), R"m(Unsafe asset id in logos.json: "a\u001b[2Jb")m"},
      {"over-long", logo("id", std::string(300, 'i')),
       "Unsafe asset id in logos.json: \"" + std::string(60, 'i') + "…\""},
      {"a format leaving the folder", logo("format", "png/../../../x"),
       R"m(Unsafe asset format in logos.json: "png/../../../x")m"},
      {"a format that is a dot segment", logo("format", "."), R"m(Unsafe asset format in logos.json: ".")m"},
      {"a format with a C1 control", logo("format", "pn\u0085g"), "Unsafe asset format in logos.json: \"pn\u0085g\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import(edited("logos.json", c.edit));
    EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), c.error);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(store(), store_before);
  }
  auto odd = edited("logos.json", [](json::Value& d) {
    d["logos"][0]["id"] = "a..b";
    d["logos"][1]["id"] = "L\u00f6go #2";
    d["logos"][1]["format"] = "";
  });
  auto r = import(odd);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(rows("SELECT id||'.'||format FROM assets WHERE kind = 'logo' ORDER BY sort"), "a..b.SVG,L\u00f6go #2.");
}

// Only safe member names reach the sync service: an imported client's odd but safe names
// are uploaded as they are, while a client whose rows carry an unsafe id (as an import of
// an older version could leave them) is not sent at all.
TEST_F(PackageImport, OnlySafeMemberNamesReachTheSyncService) {
  TestCertificates certs;
  FakeService service(certs);
  service.post("/api/sync.php", [](auto&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  service.start();
  app_.app().net.service_ca_pem = certs.ca_pem();
  account::Env env{app_.app().paths(), &app_.keychain(), app_.tools(), app_.app().net};
  ASSERT_TRUE(account::save(env, {service.base(), "tok", account::AccountUser{"u", "e", "h", "f", std::nullopt}}));

  auto odd = edited("logos.json", [](json::Value& d) { d["logos"][0]["id"] = "a..b"; });
  ASSERT_TRUE(import(odd));
  auto r = app_.invoke("client_sync_to_cloud", R"({"clientId":"c-north"})");
  ASSERT_TRUE(r) << r.error().text();

  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c-old', 'Old', 'OL', 'old');"
      "INSERT INTO assets (id, client_id, kind, name, format, sha256) VALUES "
      "('../../../../home/victim/.config/autostart/x', 'c-old', 'logo', 'x', 'desktop', 'ab')");
  r = app_.invoke("client_sync_to_cloud", R"({"clientId":"c-old"})");
  EXPECT_EQ(r ? *r : r.error().text(),
            "zip: unsafe member name assets/logos/../../../../home/victim/.config/autostart/x.desktop");

  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& part = requests[0].files.begin()->second;
  auto archive = package::zip::Archive::open_memory(std::vector<uint8_t>(part.content.begin(), part.content.end()));
  ASSERT_TRUE(archive) << archive.error().text();
  std::string names;
  for (const auto& e : archive->entries()) {
    EXPECT_TRUE(package::zip::is_safe_member_name(e.name)) << e.name;
    names += e.name + " ";
  }
  EXPECT_NE(names.find("assets/logos/a..b.svg "), std::string::npos) << names;
}

// A package declaring a million logos (all naming one member) is refused after a little of
// its list has been read: at once, before any member is read (its manifest lists a member
// whose digest is wrong, which would be reported first), and without the lock, which the
// test holds throughout.
TEST_F(PackageImport, AMillionItemsAreRefusedUpFrontWithoutTheLock) {
  std::string list = R"({"logos":[)";
  for (int i = 0; i < 1'000'000; ++i)
    list += fmt::format(R"({}{{"id":"a{}","file":"assets/logos/l1.svg"}})", i ? "," : "", i);
  list += "]}";
  auto members = sample_package();
  put(members, "logos.json", list);
  json::Value manifest = manifest_for({{"assets/logos/l1.svg", "not its bytes"}});
  put(members, "manifest.json", text(manifest));
  std::vector<RawMember> raw;
  for (const auto& m : members) raw.push_back(deflated_member(m.name, bytes_of(m.data)));
  fs::path pkg = raw_package(raw);
  ASSERT_LT(fs::file_size(pkg), 8u << 20);

  const std::string before = dump(), store_before = store();
  auto guard = app_.app().state()->db.lock();
  ASSERT_TRUE(guard);
  std::optional<DbGuard> held(std::move(*guard));
  auto started = std::chrono::steady_clock::now();
  auto done = std::async(std::launch::async, [&] { return import(pkg); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the import waited for the lock the test holds";
  auto r = done.get();
  if (!kUnderSanitizer) {
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
  EXPECT_EQ(r ? std::string("(imported)") : r.error().text(), "package: its documents declare more than 10000 items");
  held.reset();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(store(), store_before);

  // At the bound the package imports.
  std::vector<Member> assets = sample_package();
  std::erase_if(assets, [](const Member& m) { return !m.name.starts_with("assets/"); });
  put(members, "manifest.json", text(manifest_for(assets)));
  list = R"({"logos":[)";
  for (int i = 0; i < 10'000 - 11; ++i)  // beside the sample's 11 other items
    list += fmt::format(R"({}{{"id":"a{}","file":"assets/logos/l1.svg"}})", i ? "," : "", i);
  put(members, "logos.json", list + "]}");
  r = import(members);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_NE(r->find(R"("logos":9989)"), std::string::npos) << *r;
}

// Two imports of the same bytes: the first adds the member's entry and fails, taking it
// back; the second found the entry there before and must not commit rows naming it
// now that it is gone. Its transaction notices, writes nothing, and the import stores the
// member anew.
TEST_F(PackageImport, AnEntryTakenBackUnderAnotherImportIsStoredAgain) {
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c-other', 'Other', 'OT', 'taken')");
  auto failing = sample_package();
  for (auto& m : failing)
    if (m.name == "client.json") m.data.replace(m.data.find("\"northwind\""), 11, "\"taken\"");
  fs::path first = dir_.path() / "first.velmora", second = dir_.path() / "second.velmora";
  python_zip(first, failing);
  python_zip(second, sample_package());

  auto a = package::prepare_import(first, app_.library());
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->added.size(), 4u);
  auto b = package::prepare_import(second, app_.library());
  ASSERT_TRUE(b) << b.error().text();
  EXPECT_TRUE(b->added.empty());
  {
    auto g = app_.app().state()->db.lock();
    ASSERT_TRUE(g);
    auto w = package::write_import(**g, *a);
    EXPECT_EQ(w ? std::string("(written)") : w.error().text(),
              "client insert failed: UNIQUE constraint failed: clients.slug");
    EXPECT_EQ(dump_tree(app_.library() / "content").find(" "), std::string::npos) << "an entry was left";
    w = package::write_import(**g, *b);
    ASSERT_TRUE(w) << w.error().text();
    EXPECT_TRUE(w->again);
  }
  EXPECT_EQ(rows("SELECT count(*) FROM assets"), "0");
  ASSERT_TRUE(import(second));
  for (const auto& m : sample_package()) {
    if (!m.name.starts_with("assets/")) continue;
    EXPECT_EQ(read_file(storage::content_path(app_.library(), storage::sha256_hex(m.data.data(), m.data.size()))),
              m.data);
  }
}

// An asset added from a file whose bytes a failing import had just stored: the file is
// taken back after the asset command found it there, before its row commits. The command
// notices inside its transaction and stores the file again.
TEST_F(PackageImport, AnAssetAddedWhileItsFileIsTakenBackKeepsItsFile) {
  const std::string bytes = "<svg>taken back</svg>";
  const std::string digest = storage::sha256_hex(bytes.data(), bytes.size());
  const fs::path entry = storage::content_path(app_.library(), digest);
  write_file(dir_.path() / "mark.svg", bytes);
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'One', 'ON', 'one')");

  auto guard = app_.app().state()->db.lock();
  ASSERT_TRUE(guard);
  std::optional<DbGuard> held(std::move(*guard));
  json::Value args = {
      {"payload", {{"client_id", "c1"}, {"kind", "logo"}, {"source_path", (dir_.path() / "mark.svg").string()}}}};
  auto added =
      std::async(std::launch::async, [&] { return app_.invoke("asset_create_from_file", json::compact(args)); });
  // The command stores the file, then waits for the lock; the test takes the file back
  // meanwhile, as a failed import does.
  while (!fs::exists(entry) && added.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }
  ASSERT_TRUE(fs::exists(entry));
  storage::remove_entry(app_.library(), digest);
  held.reset();
  auto r = added.get();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(rows("SELECT sha256 FROM assets"), digest);
  EXPECT_EQ(read_file(entry), bytes);
}

}  // namespace
}  // namespace velmora::testing
