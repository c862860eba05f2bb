// Asset commands and library information through dispatch: formats and names from the
// source file, positions, the content store, revealing, and the library facts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>
#include <future>

#include "base/ulid.h"
#include "platform/file_io.h"
#include "storage/instance.h"
#include "storage/storage.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::answer_text;
using testing::create_client;
using testing::TempDir;
using testing::TestApp;
namespace fs = std::filesystem;

// A null name leaves naming to the source file; the kind is free text that later groups assets.
Result<std::string> add_asset(TestApp& t, const std::string& client, const std::string& kind, const fs::path& source,
                              const json::Value& name = nullptr) {
  json::Value p = {{"client_id", client}, {"kind", kind}, {"source_path", source.string()}, {"name", name}};
  return t.invoke("asset_create_from_file", json::compact(json::Value{{"payload", p}}));
}

// A null kind lists every kind of the client's assets.
json::Value assets(TestApp& t, const std::string& client, const json::Value& kind = nullptr) {
  return answer(t.invoke("assets_for_client", json::compact(json::Value{{"clientId", client}, {"kind", kind}})));
}

// Regular files below the content folder, one per stored copy; folders are not counted.
size_t stored_files(TestApp& t) {
  size_t n = 0;
  for (auto& e : fs::recursive_directory_iterator(t.library() / "content")) n += e.is_regular_file();
  return n;
}

// The format is the text after the last dot, uppercased: "Brand.Final.pdf" gives "PDF", no dot or
// only a leading one gives "BIN", a trailing dot gives the empty text, and "ß" uppercases to "SS".
TEST(AssetCreate, FormatAndNameComeFromTheSourceFile) {
  TestApp t;
  TempDir src;
  std::string c = create_client(t, "Acme");
  struct Case {
    const char* file;
    const char* format;
  } cases[] = {{"logo.svg", "SVG"}, {"Brand.Final.pdf", "PDF"},   {"README", "BIN"}, {".hidden", "BIN"},
               {"ends.", ""},       {"Schrift.straße", "STRASSE"}};
  for (const auto& k : cases) {
    testing::write_file(src.path() / k.file, k.file);
    // Using the file name as the kind means each listing by kind holds exactly this one asset.
    std::string id = answer_text(add_asset(t, c, k.file, src.path() / k.file));
    auto listed = assets(t, c, k.file);
    ASSERT_EQ(listed.size(), 1u) << k.file;
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["format"], k.format) << k.file;
    EXPECT_EQ(listed[0]["name"], k.file);
    // Each file holds its own name as content, so its byte count equals the name's length.
    EXPECT_EQ(listed[0]["bytes"], std::string(k.file).size());
    EXPECT_EQ(listed[0]["thumb_url"], nullptr);
    EXPECT_EQ(listed[0]["preview_url"], nullptr);
  }
  // A name given as the empty text is stored so; the file name is only the fallback.
  answer_text(add_asset(t, c, "named", src.path() / "logo.svg", ""));
  EXPECT_EQ(assets(t, c, "named")[0]["name"], "");
}

// Content is stored once per distinct file across clients, while sort positions count up per
// client and kind: logo 0 and 1, font 0.
TEST(AssetCreate, SameFileTwiceSharesOneStoredCopyWithConsecutivePositions) {
  TestApp t;
  TempDir src;
  std::string a = create_client(t, "Acme"), b = create_client(t, "Beta");
  testing::write_file(src.path() / "logo.svg", "<svg/>");
  testing::write_file(src.path() / "font.ttf", "font");
  ASSERT_TRUE(add_asset(t, a, "logo", src.path() / "logo.svg"));
  ASSERT_TRUE(add_asset(t, a, "logo", src.path() / "logo.svg"));
  ASSERT_TRUE(add_asset(t, a, "font", src.path() / "font.ttf"));
  ASSERT_TRUE(add_asset(t, b, "logo", src.path() / "logo.svg"));
  EXPECT_EQ(stored_files(t), 2u);
  // The lock guard stays held until the test ends, so the rows are read with no command running.
  auto g = t.app().state()->db.lock();
  auto st = db::Statement::prepare(**g, "SELECT kind, sort FROM assets WHERE client_id = ?1 ORDER BY kind, sort");
  st->bind(1, std::string_view(a));
  std::vector<std::pair<std::string, int64_t>> rows;
  while (*st->step()) rows.emplace_back(*st->text(0), *st->int64(1));
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{{"font", 0}, {"logo", 0}, {"logo", 1}}));
}

// The error keeps the path as given, "/nowhere/.." included, and no content is stored.
TEST(AssetCreate, MissingSourceWritesNothing) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  auto r = add_asset(t, c, "logo", "/nowhere/../missing file.svg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Datei nicht gefunden: /nowhere/../missing file.svg");
  EXPECT_EQ(stored_files(t), 0u);
  EXPECT_EQ(assets(t, c), json::Value::array());
}

// Sources that name no regular file: refused at once, before anything is read, and
// nothing is stored. A NUL byte is refused before the file system is asked at all (the
// system would see only the part before it).
TEST(AssetCreate, SourcesThatAreNoRegularFileAreRefusedAtOnce) {
  // A FIFO, a device and a folder all exist yet are refused; opening the FIFO for reading would
  // wait for a writer.
  TestApp t;
  TempDir src;
  std::string c = create_client(t, "Acme");
  ASSERT_EQ(::mkfifo((src.path() / "fifo").c_str(), 0600), 0);
  fs::create_directories(src.path() / "folder");
  for (const fs::path& p : {src.path() / "fifo", fs::path("/dev/zero"), src.path() / "folder"}) {
    auto r = add_asset(t, c, "logo", p);
    EXPECT_EQ(r ? *r : r.error().text(), "not a regular file: " + p.string());
  }
  testing::write_file(src.path() / "real.txt", "text");
  json::Value p = {{"client_id", c},
                   {"kind", "logo"},
                   {"source_path", (src.path() / "real.txt").string() + std::string("\0.exe", 5)}};
  auto r = t.invoke("asset_create_from_file", json::compact(json::Value{{"payload", p}}));
  EXPECT_EQ(
      r ? *r : r.error().text(),
      "invalid args `payload` for command `asset_create_from_file`: `source_path`: a path may not hold a NUL byte");
  EXPECT_EQ(stored_files(t), 0u);
  EXPECT_EQ(assets(t, c), json::Value::array());
}

// The content is stored before the row insert fails on the foreign key, and the stored file is not
// removed afterwards.
TEST(AssetCreate, UnknownClientFailsOnTheForeignKeyAndKeepsTheStoredFile) {
  TestApp t;
  TempDir src;
  testing::write_file(src.path() / "logo.svg", "<svg/>");
  auto r = add_asset(t, "nobody", "logo", src.path() / "logo.svg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "asset insert: FOREIGN KEY constraint failed");
  EXPECT_EQ(stored_files(t), 1u);
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM assets"), 0);
}

// Rows are inserted directly: 'bad' gets bytes 2.5, a real rather than an integer, so reading that
// row fails and it is left out of the list.
TEST(AssetsForClient, OrdersByKindThenSortAndSkipsUnreadableRows) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  testing::exec_sql(t,
                    "INSERT INTO assets(id,client_id,kind,name,format,sha256,sort,thumb_path) VALUES"
                    "('i0','" +
                        c +
                        "','icon','i','SVG','s',0,'t/i0.png'),"
                        "('l1','" +
                        c +
                        "','logo','l','SVG','s',1,NULL),"
                        "('l0','" +
                        c +
                        "','logo','l','SVG','s',0,NULL),"
                        "('f0','" +
                        c +
                        "','font','f','TTF','s',0,NULL),"
                        "('bad','" +
                        c +
                        "','font','f','TTF','s',1,NULL);"
                        "UPDATE assets SET bytes = 2.5 WHERE id = 'bad';");
  std::vector<std::string> ids;
  for (const auto& a : assets(t, c)) ids.push_back(a["id"]);
  // Ordered by kind, then sort: font f0, icon i0, logo l0 before l1 though l1 was inserted first.
  EXPECT_EQ(ids, (std::vector<std::string>{"f0", "i0", "l0", "l1"}));
  EXPECT_EQ(assets(t, c, "icon")[0]["thumb_url"], "asset://localhost/t/i0.png");
  EXPECT_EQ(assets(t, c, "logo").size(), 2u);
  EXPECT_EQ(assets(t, c, "video"), json::Value::array());
}

TEST(AssetReveal, OnlyAStoredContentAddressReachesTheFileManager) {
  TestApp t;
  TempDir src;
  std::string c = create_client(t, "Acme");
  testing::write_file(src.path() / "logo.svg", "<svg/>");
  std::string id = answer_text(add_asset(t, c, "logo", src.path() / "logo.svg"));
  std::string sha = assets(t, c)[0]["sha256"];

  // Deleting the row leaves the file, which can still be revealed.
  EXPECT_EQ(*t.invoke("asset_delete", json::compact(json::Value{{"id", id}})), "null");
  EXPECT_EQ(assets(t, c), json::Value::array());
  EXPECT_EQ(*t.invoke("asset_reveal", json::compact(json::Value{{"sha256", sha}})), "null");
  ASSERT_EQ(t.tools().reveals().size(), 1u);
  EXPECT_EQ(t.tools().reveals()[0], storage::content_path(t.library(), sha));

  // Existing files outside the store, a digest in another case, and unknown digests.
  testing::write_file(t.library() / "content" / "ab" / "abc", "x");
  std::string upper = sha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  for (const std::string& bad : {std::string("../../library.db"), (t.library() / "library.db").string(),
                                 std::string("abc"), upper, std::string(64, '0'), sha + "/", std::string("")}) {
    auto r = t.invoke("asset_reveal", json::compact(json::Value{{"sha256", bad}}));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "Asset file missing") << bad;
  }
  // None of the refused requests reached the file manager.
  EXPECT_EQ(t.tools().reveals().size(), 1u);

  // A file manager that cannot be started: the system's text.
  t.tools().reveal_errno = ENOENT;
  auto r = t.invoke("asset_reveal", json::compact(json::Value{{"sha256", sha}}));
  EXPECT_EQ(r ? *r : r.error().text(), Error::os(ENOENT).text());
}

// library_info answers with its seven keys in a fixed order.
TEST(LibraryInfo, ReportsCountsBytesAndIdentity) {
  TestApp t;
  auto info = answer(t.invoke("library_info"));
  EXPECT_EQ(info["path"], t.library().string());
  EXPECT_EQ(info["client_count"], 0);
  EXPECT_EQ(info["asset_count"], 0);
  EXPECT_EQ(info["sdk"], "VLMSDK_v1");
  EXPECT_EQ(info["format_version"], 1);
  EXPECT_EQ(info["app_version"], "1.0.4");
  // The empty library already takes some bytes, so growth is measured from this baseline.
  const int64_t empty_bytes = info["bytes_used"];

  TempDir src;
  std::string c = create_client(t, "Acme");
  testing::write_file(src.path() / "big.bin", std::string(100000, 'x'));
  ASSERT_TRUE(add_asset(t, c, "logo", src.path() / "big.bin"));
  info = answer(t.invoke("library_info"));
  EXPECT_EQ(info["client_count"], 1);
  EXPECT_EQ(info["asset_count"], 1);
  // At least the 100000 bytes of the stored copy are added; other files may grow too.
  EXPECT_GE(info["bytes_used"].get<int64_t>(), empty_bytes + 100000);
  std::string keys;
  for (auto& [k, v] : info.items()) keys += k + ",";
  EXPECT_EQ(keys, "path,client_count,asset_count,bytes_used,sdk,format_version,app_version,");
}

// Interrupted writes leave temporary files; start-up removes those of ended instances and
// of earlier versions, and library_info never counts one that a write in progress has open.
TEST(LibraryInfo, TemporaryFilesAreRemovedAtStartUpAndNeverCounted) {
  // The callback runs before start-up and plants leftovers: a temporary folder named by a fresh
  // ULID, standing for an instance that has ended, and a file named by temp_beside.
  fs::path ended, legacy;
  TestApp t([&](app::App&) {
    fs::path lib = fs::path(getenv("HOME")) / "Velmora" / "Library";
    ended = lib / "content" / ".temp" / ulid::make();
    testing::write_file(ended / ".entry.x.tmp", std::string(300000, 's'));
    legacy = platform::temp_beside(lib / "content" / "entry");
    testing::write_file(legacy, "s");
  });
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(stored_files(t), 0u);
  const int64_t before = answer(t.invoke("library_info"))["bytes_used"];
  // This instance's own temporary folders; a file there stands for a write in progress.
  auto mine = storage::temp_folders(t.library());
  ASSERT_TRUE(mine);
  testing::write_file(mine->content / ".entry.y.tmp", std::string(300000, 'w'));
  // The 300000 bytes in progress leave bytes_used unchanged.
  EXPECT_EQ(answer(t.invoke("library_info"))["bytes_used"], before);
}

// The walk of the library folder holds no lock: searches are answered while it runs.
TEST(LibraryInfo, SearchesAreAnsweredWhileTheFolderIsWalked) {
  TestApp t;
  create_client(t, "Acme");
  // Enough stored files that the walk lasts many searches long.
  for (int i = 0; i < 20000; ++i)
    testing::write_file(t.library() / "content" / fmt::format("{:02x}", i % 256) / fmt::format("{:064x}", i), "x");
  // The folder walk runs on another thread while this one searches.
  auto info = std::async(std::launch::async, [&] { return t.invoke("library_info"); });
  auto running = [&] { return info.wait_for(std::chrono::seconds(0)) == std::future_status::timeout; };
  int answered_during = 0;
  while (running()) {
    auto hits = t.invoke("search_global", R"({"q":"acme"})");
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_NE(hits->find("Acme"), std::string::npos);
    // Counts only searches after which the walk was still running, so each counted answer came
    // while the walk went on.
    answered_during += running();
  }
  // At least five searches were answered during the walk, so the walk held no lock that searches
  // wait for.
  EXPECT_GE(answered_during, 5);
  auto answered = answer(info.get());
  EXPECT_EQ(answered["client_count"], 1);
  EXPECT_GE(answered["bytes_used"].get<int64_t>(), 20000);
}

}  // namespace
}  // namespace velmora
