// The in-memory package writer: member order and names, the exact documents, skipped rows,
// the clock reads, and archives that other tools read without complaint.
#include <gtest/gtest.h>

#include <chrono>

#include "db/statement.h"
#include "package/build.h"
#include "package/reader.h"
#include "package/zip/archive.h"
#include "storage/storage.h"
#include "support/packages.h"
#include "support/test_support.h"
#include "support/zip_helpers.h"

namespace velmora::package {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;

// 2024-05-01T09:30:00Z, then one second later at every read.
package::Clock ticking(int& reads) {
  // Each call returns the base time plus `reads` seconds and then increments `reads`, so the first
  // read gives 09:30:00, the second 09:30:01, and so on. The closure keeps a reference, so the
  // counter must outlive every use of the clock.
  return [&reads] {
    return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 9h + 30min + std::chrono::seconds(reads++);
  };
}

// Each test gets a fresh app and a read counter starting at zero, so expected timestamps and read
// counts do not depend on test order.
class PackageBuild : public ::testing::Test {
 protected:
  // Holds the database lock only while the SQL runs, and fails the test with the statement text if
  // it does not succeed.
  void sql(const std::string& s) {
    auto g = app_.app().state()->db.lock();
    ASSERT_TRUE(db::exec(**g, s)) << s;
  }
  // Returns the content address that asset rows put in `sha256`. If storing fails, it records a
  // failed expectation and returns an empty string, so later rows name no stored bytes.
  std::string store(const std::string& bytes) {
    auto stored = storage::store_bytes(app_.library(), testing::bytes_of(bytes));
    EXPECT_TRUE(stored);
    return stored ? stored->address : std::string();
  }
  // Builds under the database lock with a clock tied to `reads_`, so each build's timestamps
  // continue from the reads made so far.
  Result<std::vector<uint8_t>> build(const std::string& id) {
    auto g = app_.app().state()->db.lock();
    return build_velmora_in_memory(**g, app_.library(), id, ticking(reads_));
  }
  // Returns a member's decompressed bytes as text, for exact comparison with the expected
  // documents.
  static std::string member(const package::zip::Archive& a, const std::string& name) {
    auto m = a.open_member(*a.find(name));
    auto bytes = a.read(*m);
    return std::string(bytes->begin(), bytes->end());
  }

  testing::TestApp app_;
  int reads_ = 0;
};

TEST_F(PackageBuild, EmptyClient) {
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Acme', 'AC', 'acme')");
  auto bytes = build("c1");
  ASSERT_TRUE(bytes) << bytes.error().text();
  // Three of the four reads show up below: `createdAt` at :01, `updatedAt` at :02, and the
  // manifest at :03. OtherToolsReadIt finds the entries dated 09:30:00, which is the first read's
  // value.
  EXPECT_EQ(reads_, 4);
  auto a = package::zip::Archive::open_memory(*bytes);
  ASSERT_TRUE(a) << a.error().text();
  std::vector<std::string> names;
  for (const auto& e : a->entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"client.json", "colors.json", "logos.json", "fonts.json", "icons.json",
                                             "manifest.json"}));
  // Keys come out sorted and indented by two spaces. Absent optional columns appear as null, and
  // `status` defaults to `active`.
  EXPECT_EQ(member(*a, "client.json"), R"({
  "brandColor": null,
  "category": null,
  "createdAt": "2024-05-01T09:30:01Z",
  "id": "c1",
  "name": "Acme",
  "notes": null,
  "schema": 1,
  "shortName": "AC",
  "slug": "acme",
  "status": "active",
  "updatedAt": "2024-05-01T09:30:02Z"
})");
  EXPECT_EQ(member(*a, "colors.json"), "{\n  \"groups\": [],\n  \"schema\": 1\n}");
  EXPECT_EQ(member(*a, "fonts.json"), "{\n  \"fonts\": [],\n  \"schema\": 1\n}");
  EXPECT_EQ(member(*a, "manifest.json"), R"({
  "client": {
    "id": "c1",
    "name": "Acme",
    "shortName": "AC"
  },
  "counts": {},
  "createdAt": "2024-05-01T09:30:03Z",
  "createdBy": {
    "app": "Velmora",
    "appVersion": "1.0.4",
    "platform": "darwin"
  },
  "files": [],
  "format": "velmora",
  "formatVersion": 1,
  "integrity": {
    "algorithm": "sha256"
  },
  "sdk": "VLMSDK_v1"
})");
}

// Rows whose columns have the wrong type are dropped without failing the build: group `gx` has a
// blob kind, colour `kx` has a real `rgb_r`, and logo `Lx` has text bytes. Out-of-range numbers
// such as 300 and -5 are copied as stored.
TEST_F(PackageBuild, FullClientWithSkippedRows) {
  std::string svg = "<svg/>", font = std::string(70000, 'x');
  std::string d_svg = store(svg), d_font = store(font);
  sql("INSERT INTO clients (id, name, short_name, slug, category, status, brand_color, notes) "
      "VALUES ('c1', 'Acme', 'AC', 'acme', 'Food', 'archived', '#abc', 'n')");
  sql("INSERT INTO color_groups (id, client_id, name, kind, sort) VALUES "
      "('g2', 'c1', 'Second', 'accent', 2), ('g1', 'c1', 'First', 'primary', 1), ('gx', 'c1', 'Bad', x'35', 0)");
  sql("INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort) VALUES "
      "('k2', 'g1', 'B', '#000001', 300, -5, 0, -10, 0, 0, 2), ('k1', 'g1', 'A', '#FFFFFF', 255, 255, 255, 0, 0, 100, "
      "1),"
      "('kx', 'g1', 'Bad', '#000000', 1.5, 0, 0, 0, 0, 0, 0)");
  // L2 names a digest with nothing stored, and L3 has an empty format. D1 is a `document` kind,
  // which no member or list below carries.
  sql("INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, sort) VALUES "
      "('L1', 'c1', 'logo', 'mono', 'Mark', 'SVG', '" +
      d_svg +
      "', 6, 0),"
      "('L2', 'c1', 'logo', NULL, 'Gone', 'PNG', '" +
      std::string(64, 'e') +
      "', 99, 1),"
      "('L3', 'c1', 'logo', NULL, 'Plain', '', '" +
      d_svg +
      "', 6, 2),"
      "('Lx', 'c1', 'logo', NULL, 'Bad', 'SVG', '" +
      d_svg +
      "', 'six', 3),"
      "('F1', 'c1', 'font', NULL, 'Sans', 'Otf', '" +
      d_font +
      "', 70000, 0),"
      "('D1', 'c1', 'document', NULL, 'Guide', 'PDF', '" +
      d_svg + "', 6, 0)");
  auto bytes = build("c1");
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto a = package::zip::Archive::open_memory(*bytes);
  ASSERT_TRUE(a);
  std::vector<std::string> names;
  for (const auto& e : a->entries()) names.push_back(e.name);
  // Each list's asset files come before its document. L3's empty format leaves a trailing dot in
  // its name. L2 gets no member, yet logos.json still lists it.
  EXPECT_EQ(names, (std::vector<std::string>{"client.json", "colors.json", "assets/logos/L1.svg", "assets/logos/L3.",
                                             "logos.json", "assets/fonts/F1.otf", "fonts.json", "icons.json",
                                             "manifest.json"}));
  EXPECT_EQ(member(*a, "assets/logos/L1.svg"), svg);
  EXPECT_EQ(member(*a, "assets/fonts/F1.otf"), font);
  // Comparing parsed values ignores layout. Groups and colours appear in `sort` order (g1 at 1
  // before g2 at 2; k1 at 1 before k2 at 2).
  EXPECT_EQ(json::Value::parse(member(*a, "colors.json")), json::Value::parse(R"({"groups": [
              {"colors": [{"hex": "#FFFFFF", "hsl": [0, 0, 100], "id": "k1", "name": "A", "rgb": [255, 255, 255]},
                          {"hex": "#000001", "hsl": [-10, 0, 0], "id": "k2", "name": "B", "rgb": [300, -5, 0]}],
               "id": "g1", "kind": "primary", "name": "First"},
              {"colors": [], "id": "g2", "kind": "accent", "name": "Second"}], "schema": 1})"));
  EXPECT_EQ(member(*a, "logos.json"), R"({
  "logos": [
    {
      "bytes": 6,
      "file": "assets/logos/L1.svg",
      "format": "SVG",
      "id": "L1",
      "kind": "mono",
      "name": "Mark"
    },
    {
      "bytes": 99,
      "file": "assets/logos/L2.png",
      "format": "PNG",
      "id": "L2",
      "kind": null,
      "name": "Gone"
    },
    {
      "bytes": 6,
      "file": "assets/logos/L3.",
      "format": "",
      "id": "L3",
      "kind": null,
      "name": "Plain"
    }
  ],
  "schema": 1
})");
  auto client = json::Value::parse(member(*a, "client.json"));
  EXPECT_EQ(client["category"], "Food");
  EXPECT_EQ(client["status"], "archived");
  EXPECT_EQ(client["brandColor"], "#abc");

  // Our own reader accepts it; importing it fails on the logo whose file was missing.
  TempDir dir;
  // The reader accepts the package, but importing it stops at L2, which is listed but absent from
  // the archive.
  testing::write_file(dir.path() / "p.velmora", std::string(bytes->begin(), bytes->end()));
  EXPECT_TRUE(package::read_and_validate(dir.path() / "p.velmora"));
  auto r = app_.invoke("package_import", json::Value{{"path", (dir.path() / "p.velmora").string()}}.dump());
  EXPECT_EQ(r ? *r : r.error().text(), "asset missing: assets/logos/L2.png");
}

// An unknown id fails with the query's no-rows text. A blob in `status` (column index 5) fails
// instead of being skipped the way list rows are.
TEST_F(PackageBuild, ClientRowFailures) {
  auto r = build("nobody");
  EXPECT_EQ(r ? std::string("(built)") : r.error().text(), "Query returned no rows");
  sql("INSERT INTO clients (id, name, short_name, slug, status) VALUES ('c1', 'Acme', 'AC', 'acme', x'35')");
  r = build("c1");
  EXPECT_EQ(r ? std::string("(built)") : r.error().text(), "Invalid column type Blob at index: 5, name: status");
}

// Entry settings as other tools see them, and an archive they test without complaint.
TEST_F(PackageBuild, OtherToolsReadIt) {
  // 200,003 highly repetitive bytes, so the icon member is stored compressed.
  std::string d = store(std::string(200000, 'q') + "end");
  sql("INSERT INTO clients (id, name, short_name, slug) VALUES ('c1', 'Acme', 'AC', 'acme');"
      "INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes) VALUES ('i1', 'c1', 'icon', 'I', 'SVG', "
      "'" +
      d + "', 200003)");
  auto bytes = build("c1");
  ASSERT_TRUE(bytes);
  TempDir dir;
  fs::path pkg = dir.path() / "p.velmora";
  testing::write_file(pkg, std::string(bytes->begin(), bytes->end()));
  // The unzip check runs only where that tool exists; the Python check below always runs.
  if (testing::have_tool("unzip")) {
    EXPECT_EQ(testing::sh("unzip -tq '" + pkg.string() + "' >/dev/null"), 0);
  }
  // `testzip` checks every member's CRC. Collecting the per-entry tuples into a set leaves exactly
  // one tuple only if every entry shares the same settings.
  std::string info =
      testing::sh_output(testing::python() +
                         " -c \"import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                         "print(set((i.compress_type, i.date_time, i.external_attr >> 16, i.flag_bits & 1, i.is_dir()) "
                         "for i in z.infolist()),"
                         " z.comment)\" '" +
                         pkg.string() + "'");
  // This means deflate (8) for every entry, the first clock read as the date, mode 0100644 (33188,
  // a regular file), no encryption flag, no folder entries, and an empty archive comment.
  EXPECT_EQ(info, "{(8, (2024, 5, 1, 9, 30, 0), 33188, 0, False)} b''\n");
}

}  // namespace
}  // namespace velmora::package
