// Packages made by independent tools (Python's zipfile, Info-ZIP zip, 7-Zip) with every
// compression method they offer are validated and imported; hostile and damaged archives
// are refused and change nothing.
#include <gtest/gtest.h>

#include "storage/storage.h"
#include "support/packages.h"
#include "support/test_support.h"

namespace velmora::testing {
namespace {

// The sample package plus a compressible font large enough that every tool compresses it.
std::vector<Member> interop_package() {
  auto members = sample_package();
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "glyph " + std::to_string(i % 977) + " outline m 0 0 l 10 10 z\n";
  put(members, "assets/fonts/f1.otf", big);
  json::Value listed = json::Value::array();
  std::vector<Member> assets;
  for (const auto& m : members)
    if (m.name.starts_with("assets/")) assets.push_back(m);
  put(members, "manifest.json", text(manifest_for(assets)));
  return members;
}

// The compression method of each member, as Python's zipfile reads it: "name:method".
std::string methods(const fs::path& pkg) {
  return sh_output(python() +
                   " -c \"import zipfile,sys\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                   "print(i.filename, i.compress_type)\" '" +
                   pkg.string() + "'");
}

class PackageInterop : public ::testing::Test {
 protected:
  void expect_imports(const fs::path& pkg, int font_method) {
    ASSERT_NE(methods(pkg).find("assets/fonts/f1.otf " + std::to_string(font_method) + "\n"), std::string::npos)
        << methods(pkg);
    auto r = app_.invoke("package_import", json::Value{{"path", pkg.string()}}.dump());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(
        *r,
        R"({"client_id":"c-north","name":"Northwind","counts":{"color_groups":2,"colors":3,"fonts":1,"icons":1,"logos":2}})");
    for (const auto& m : interop_package()) {
      if (!m.name.starts_with("assets/")) continue;
      std::string d = storage::sha256_hex(m.data.data(), m.data.size());
      EXPECT_EQ(read_file(storage::content_path(app_.library(), d)), m.data) << m.name;
    }
  }
  fs::path tree() {
    fs::path t = dir_.path() / "tree";
    if (!fs::exists(t)) write_tree(t, interop_package());
    return t;
  }

  TestApp app_;
  TempDir dir_;
};

TEST_F(PackageInterop, PythonZipfile) {
  const std::pair<const char*, int> cases[] = {{"stored", 0}, {"deflate", 8}, {"bzip2", 12}, {"lzma", 14}};
  for (const auto& [method, id] : cases) {
    SCOPED_TRACE(method);
    fs::path pkg = dir_.path() / (std::string(method) + ".velmora");
    python_zip(pkg, interop_package(), method);
    expect_imports(pkg, id);
  }
}

TEST_F(PackageInterop, InfoZip) {
  if (!have_tool("zip")) GTEST_SKIP() << "zip not installed";
  fs::path pkg = dir_.path() / "infozip.velmora";
  ASSERT_EQ(sh("cd '" + tree().string() + "' && zip -q -X -r -6 '" + pkg.string() + "' ."), 0);
  expect_imports(pkg, 8);
  // Written as a stream: sizes and CRC-32 only in data descriptors after the data.
  fs::path streamed = dir_.path() / "streamed.velmora";
  ASSERT_EQ(sh("cd '" + tree().string() + "' && find . -type f | sed 's|^./||' | zip -q -X -@ - | cat > '" +
               streamed.string() + "'"),
            0);
  expect_imports(streamed, 8);
}

TEST_F(PackageInterop, SevenZip) {
  std::string seven = have_tool("7z") ? "7z" : have_tool("7zz") ? "7zz" : "";
  if (seven.empty()) GTEST_SKIP() << "7-Zip not installed";
  const std::pair<const char*, int> cases[] = {{"Deflate64", 9}, {"BZip2", 12}, {"LZMA", 14}};
  for (const auto& [method, id] : cases) {
    SCOPED_TRACE(method);
    fs::path pkg = dir_.path() / (std::string(method) + ".velmora");
    ASSERT_EQ(sh("cd '" + tree().string() + "' && " + seven + " a -tzip -mm=" + method + " '" + pkg.string() +
                 "' . -bso0 -bsp0"),
              0);
    expect_imports(pkg, id);
  }
}

// Offsets inside a stored archive made by Python's zipfile.
struct Layout {
  std::string bytes;
  // Asset members come before every document that names them, and the central directory
  // after all data.
  size_t local(const std::string& name) const { return bytes.find(name) - 30; }
  size_t central(const std::string& name) const { return bytes.rfind(name) - 46; }
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  }
};

class HostileArchive : public PackageInterop {
 protected:
  // The rows, and every file of the home folder but the database's own.
  std::string dump_all() {
    auto g = app_.app().state()->db.lock();
    std::string files;
    for (const auto& e : fs::recursive_directory_iterator(app_.home()))
      if (e.path().filename().string().find("library.db") == std::string::npos) files += e.path().string() + "\n";
    return dump_library(**g) + files;
  }
  // Imports the bytes; answers the error text. The library and every folder around it must
  // be as before.
  std::string refused(const std::string& bytes) {
    fs::path pkg = dir_.path() / "hostile.velmora";
    write_file(pkg, bytes);
    std::string before = dump_all();
    auto r = app_.invoke("package_import", json::Value{{"path", pkg.string()}}.dump());
    EXPECT_EQ(dump_all(), before);
    return r ? std::string("(imported)") : r.error().text();
  }
  Layout stored(std::vector<Member> members) {
    fs::path pkg = dir_.path() / "base.zip";
    python_zip(pkg, members, "stored");
    return Layout{read_file(pkg)};
  }
};

TEST_F(HostileArchive, RefusedWithoutChanges) {
  auto members = interop_package();
  const std::string font = "assets/fonts/f1.otf";

  // Unsafe names listed in the manifest, present as members too.
  for (const std::string evil : {"../outside.txt", "/tmp/absolute.txt", "assets/../../x"}) {
    SCOPED_TRACE(evil);
    auto ms = members;
    ms.push_back({evil, "owned"});
    put(ms, "manifest.json", text(manifest_for({{evil, "owned"}})));
    EXPECT_EQ(refused(stored(ms).bytes), "Unsafe path in manifest: " + evil);
  }
  // An asset list that names such a member: only ever looked up, never a file-system path.
  {
    auto ms = members;
    ms.push_back({"../outside.txt", "owned"});
    put(ms, "icons.json", R"({"icons":[{"id":"x","file":"../outside.txt"}]})");
    fs::path pkg = dir_.path() / "lookup.velmora";
    python_zip(pkg, ms, "deflate");
    auto r = app_.invoke("package_import", json::Value{{"path", pkg.string()}}.dump());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(fs::exists(app_.library().parent_path() / "outside.txt"));
    EXPECT_FALSE(fs::exists(app_.library() / "content" / ".." / "outside.txt"));
    EXPECT_TRUE(app_.invoke("package_import", json::Value{{"path", (dir_.path() / "lookup.velmora").string()}}.dump()));
  }

  Layout base = stored(members);
  // Truncated: no end record.
  EXPECT_NE(refused(base.bytes.substr(0, base.bytes.size() / 2)), "(imported)");

  // A member that inflates past its declared size: the central directory claims fewer bytes.
  {
    fs::path pkg = dir_.path() / "deflated.zip";
    python_zip(pkg, members, "deflate");
    Layout l{read_file(pkg)};
    l.put32(l.central(font) + 24, 1000);
    l.put32(l.local(font) + 22, 1000);
    std::string text = refused(l.bytes);
    EXPECT_NE(text.find("more than its declared"), std::string::npos) << text;
  }
  // A member declaring more than the archive layer's cap (2 GiB) is refused before any
  // allocation.
  {
    Layout l = base;
    l.put32(l.central(font) + 24, 0x80000000u);
    std::string text = refused(l.bytes);
    EXPECT_NE(text.find("limit"), std::string::npos) << text;
  }
  // An encrypted asset member.
  {
    Layout l = base;
    l.bytes[l.local(font) + 6] |= 1;
    l.bytes[l.central(font) + 8] |= 1;
    EXPECT_EQ(refused(l.bytes), "Manifest references missing file: " + font);
  }
  // Damaged compressed data of a listed member.
  {
    Layout l = base;
    l.bytes[l.local(font) + 30 + font.size() + 100] ^= 0x55;
    std::string text = refused(l.bytes);
    EXPECT_NE(text.find("CRC"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace velmora::testing
