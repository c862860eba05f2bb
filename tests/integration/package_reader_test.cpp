// The package validator: each of its messages, in its order of checks, on packages made by
// Python's zipfile; damaged and hostile archives.
#include <gtest/gtest.h>

#include <functional>

#include "package/reader.h"
#include "package/zip/archive.h"
#include "storage/storage.h"
#include "support/packages.h"
#include "support/test_support.h"

namespace velmora::package {
namespace {

using testing::Member;
using testing::TempDir;
using testing::text;
namespace fs = std::filesystem;

// Returns the parsed text of the first member named exactly "manifest.json", or a JSON null when
// no member has that name, so an edit on a package without a manifest receives null.
json::Value manifest_of(const std::vector<Member>& members) {
  for (const auto& m : members)
    if (m.name == "manifest.json") return json::Value::parse(m.data);
  return nullptr;
}

// Writes the manifest back as text under the same name that manifest_of looks up, through
// testing::put.
void set_manifest(std::vector<Member>& members, const json::Value& manifest) {
  testing::put(members, "manifest.json", testing::text(manifest));
}

// Edits the manifest's JSON.
std::function<void(std::vector<Member>&)> edit(std::function<void(json::Value&)> f) {
  // The lambda captures f by value, so the edit outlives this call. It parses the current
  // manifest, applies f to it, then stores it again as text.
  return [f](std::vector<Member>& members) {
    json::Value m = manifest_of(members);
    f(m);
    set_manifest(members, m);
  };
}

// Builds one "files" record: the path, the lower-level storage digest of the data as hex, and the
// byte count. The array-form case uses only its "sha256" field, which is why it passes an empty
// path.
json::Value file_entry(const std::string& path, const std::string& data) {
  return {{"path", path}, {"sha256", storage::sha256_hex(data.data(), data.size())}, {"bytes", data.size()}};
}

// One scenario: what names the SCOPED_TRACE, change mutates a fresh copy of the sample members
// before zipping, and expected is the exact error text.
struct Case {
  const char* what;
  std::function<void(std::vector<Member>&)> change;
  std::string expected;  // "" = valid
};

// The cases follow the validator's order of checks. Where a case breaks two things, its expected
// text shows which check runs first, for example the format name before the version and the digest
// before the length.
TEST(PackageReader, MessagesInOrderOfChecks) {
  const std::string logo = "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>";
  // The "sample package" case must stay valid, because every other case is a single change made to
  // it.
  const Case cases[] = {
      {"sample package", [](auto&) {}, ""},
      {"no manifest", [](auto& ms) { std::erase_if(ms, [](auto& m) { return m.name == "manifest.json"; }); },
       "manifest.json missing — not a Velmora package"},
      {"manifest in another case",
       [](auto& ms) {
         // Only the name changes, and the expected "missing" message shows that the member name
         // lookup is case-sensitive.
         for (auto& m : ms)
           if (m.name == "manifest.json") m.name = "Manifest.json";
       },
       "manifest.json missing — not a Velmora package"},
      {"not JSON", [](auto& ms) { testing::put(ms, "manifest.json", "{\"format\": "); }, "manifest.json malformed"},
      {"text after the value", [](auto& ms) { testing::put(ms, "manifest.json", text(manifest_of(ms)) + " x"); },
       "manifest.json malformed"},
      {"white space after the value is fine",
       [](auto& ms) { testing::put(ms, "manifest.json", text(manifest_of(ms)) + " \n\t"); }, ""},
      {"counts missing", edit([](auto& m) { m.erase("counts"); }), "manifest.json malformed"},
      {"counts null", edit([](auto& m) { m["counts"] = nullptr; }), ""},
      {"client lacks shortName", edit([](auto& m) { m["client"].erase("shortName"); }), "manifest.json malformed"},
      {"formatVersion -1", edit([](auto& m) { m["formatVersion"] = -1; }), "manifest.json malformed"},
      {"formatVersion 1.5", edit([](auto& m) { m["formatVersion"] = 1.5; }), "manifest.json malformed"},
      {"formatVersion 2^32", edit([](auto& m) { m["formatVersion"] = 4294967296ull; }), "manifest.json malformed"},
      {"bytes negative", edit([](auto& m) { m["files"][0]["bytes"] = -1; }), "manifest.json malformed"},
      {"format wrong case beats version", edit([](auto& m) {
         // Both fields are wrong, and the message names the format, so the format check precedes
         // the version check.
         m["format"] = "Velmora";
         m["formatVersion"] = 2;
       }),
       "Not a velmora package"},
      {"formatVersion 0", edit([](auto& m) { m["formatVersion"] = 0; }), ""},
      {"formatVersion 2 beats sdk", edit([](auto& m) {
         m["formatVersion"] = 2;
         m["sdk"] = "x";
       }),
       "Unsupported formatVersion 2"},
      {"sdk bare prefix", edit([](auto& m) { m["sdk"] = "VLMSDK_v"; }), ""},
      {"sdk other suffix", edit([](auto& m) { m["sdk"] = "VLMSDK_vNext-β"; }), ""},
      {"sdk digit for v", edit([](auto& m) { m["sdk"] = "VLMSDK_1"; }), "Malformed SDK id"},
      {"sdk lower case", edit([](auto& m) { m["sdk"] = "vlmsdk_v1"; }), "Malformed SDK id"},
      {"leading .. component", edit([](auto& m) { m["files"][0]["path"] = "../etc/passwd"; }),
       "Unsafe path in manifest: ../etc/passwd"},
      {".. in the middle", edit([](auto& m) { m["files"][0]["path"] = "assets/../manifest.json"; }),
       "Unsafe path in manifest: assets/../manifest.json"},
      {"two dots in a file name", edit([](auto& m) { m["files"][0]["path"] = "assets/logos/l1..svg"; }),
       "Unsafe path in manifest: assets/logos/l1..svg"},
      {"absolute path", edit([](auto& m) { m["files"][0]["path"] = "/etc/passwd"; }),
       "Unsafe path in manifest: /etc/passwd"},
      {"empty path", edit([](auto& m) { m["files"][0]["path"] = ""; }), "Manifest references missing file: "},
      {"name differing only in case", edit([](auto& m) { m["files"][0]["path"] = "assets/logos/L1.svg"; }),
       "Manifest references missing file: assets/logos/L1.svg"},
      {"backslash path passes the safety check", edit([](auto& m) { m["files"][0]["path"] = "assets\\logos\\l1.svg"; }),
       "Manifest references missing file: assets\\logos\\l1.svg"},
      {"upper-case digest", edit([](auto& m) {
         // The digest is upper-cased character by character. The expected mismatch shows that the
         // comparison does not ignore case.
         std::string d = m["files"][0]["sha256"];
         for (auto& c : d) c = static_cast<char>(toupper(c));
         m["files"][0]["sha256"] = d;
       }),
       "Hash mismatch on assets/logos/l1.svg"},
      {"wrong length", edit([](auto& m) { m["files"][1]["bytes"] = 1; }), "Length mismatch on assets/logos/l2.png"},
      {"digest and length wrong: the digest is reported", edit([](auto& m) {
         // Sixty-four zeros form a digest of the right shape that cannot match. Because the length
         // is also wrong, this pins the digest comparison as coming before the length comparison.
         m["files"][0]["sha256"] = std::string(64, '0');
         m["files"][0]["bytes"] = 1;
       }),
       "Hash mismatch on assets/logos/l1.svg"},
      {"the first failing entry decides", edit([](auto& m) {
         // Entry 1 is missing and entry 2 has an unsafe path, yet entry 1's message wins. Each
         // entry is therefore fully checked before the next one, rather than all paths being
         // vetted first.
         m["files"][1]["path"] = "missing.png";
         m["files"][2]["path"] = "../x";
       }),
       "Manifest references missing file: missing.png"},
      {"a listed file twice is fine", edit([&](auto& m) { m["files"].push_back(m["files"][0]); }), ""},
      {"an unlisted member is never checked",
       [&](auto& ms) {
         // This member goes straight into the archive and not into the manifest. The package stays
         // valid because only the files the manifest lists are looked at.
         ms.push_back({"../evil", "x"});
       },
       ""},
      {"array form of every record", edit([&](auto& m) {
         // The whole manifest becomes a positional array: format, version, sdk, a fourth field,
         // two three-field records, null counts, one file record as a triple, and a one-element
         // hash record. The case passes only if logo is exactly the sample's l1.svg bytes.
         m = json::Value::array({"velmora", 1, "VLMSDK_v1", "t", json::Value::array({"a", "b", "c"}),
                                 json::Value::array({"i", "n", "s"}), nullptr,
                                 json::Value::array({json::Value::array(
                                     {"assets/logos/l1.svg", file_entry("", logo)["sha256"], logo.size()})}),
                                 json::Value::array({"sha256"})});
       }),
       ""},
      {"array form one short", edit([](auto& m) {
         // This is the same layout with an empty file list and the final hash record dropped,
         // which leaves one element fewer and makes it malformed.
         m = json::Value::array({"velmora", 1, "VLMSDK_v1", "t", json::Value::array({"a", "b", "c"}),
                                 json::Value::array({"i", "n", "s"}), nullptr, json::Value::array()});
       }),
       "manifest.json malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Each case starts from a new sample inside its own temporary directory, so no edit carries
    // over to the next case.
    auto members = testing::sample_package();
    c.change(members);
    fs::path pkg = dir.path() / "p.velmora";
    // The archive is built by Python's zipfile, called with "stored", so member bytes sit in the
    // file unchanged.
    testing::python_zip(pkg, members, "stored");
    auto r = read_and_validate(pkg);
    // GoogleTest evaluates the streamed error text only when the expectation fails. On the invalid
    // branch, "(valid)" makes an unexpected success show up as a readable mismatch.
    if (c.expected.empty())
      EXPECT_TRUE(r) << r.error().text();
    else
      EXPECT_EQ(r ? std::string("(valid)") : r.error().text(), c.expected);
  }
}

// Keys given twice fail at any level; the raw text is needed since a JSON library would
// merge them.
TEST(PackageReader, DuplicateKeysAreMalformed) {
  auto members = testing::sample_package();
  std::string m = text(manifest_of(members));
  const std::pair<std::string, std::string> edits[] = {
      {"\"format\": \"velmora\"", "\"format\": \"velmora\", \"format\": \"velmora\""},
      {"\"algorithm\": \"sha256\"", "\"algorithm\": \"sha256\", \"algorithm\": \"md5\""},
  };
  for (const auto& [from, to] : edits) {
    SCOPED_TRACE(to);
    std::string dup = m;
    // This relies on text() writing a key, a colon and one space, as in the from strings. The
    // second edit targets a key inside a nested object.
    dup.replace(dup.find(from), from.size(), to);
    TempDir dir;
    // Each iteration copies the untouched text into dup, so the two duplicate edits never pile up
    // in one manifest.
    testing::put(members, "manifest.json", dup);
    testing::python_zip(dir.path() / "p.velmora", members, "stored");
    auto r = read_and_validate(dir.path() / "p.velmora");
    EXPECT_EQ(r ? std::string("(valid)") : r.error().text(), "manifest.json malformed");
  }
}

// Bytes of a stored archive, patched in place.
std::string stored_archive(const std::vector<Member>& members) {
  TempDir dir;
  testing::python_zip(dir.path() / "p.zip", members, "stored");
  return testing::read_file(dir.path() / "p.zip");
}

// The raw bytes are written under a package name so that the full reader sees them exactly as
// given.
Result<zip::Archive> validate_bytes(const std::string& bytes) {
  TempDir dir;
  testing::write_file(dir.path() / "p.velmora", bytes);
  return read_and_validate(dir.path() / "p.velmora");
}

// The same bytes are opened directly in the zip layer, which gives its own error text or
// "(opened)". The tests compare the two to show that the reader passes archive errors on
// unchanged.
std::string archive_layer_text(const std::string& bytes) {
  auto r = zip::Archive::open_memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return r ? std::string("(opened)") : r.error().text();
}

TEST(PackageReader, FileAndArchiveFailures) {
  TempDir dir;
  // A path that does not exist fails before any archive parsing, with "open " followed by the
  // path.
  EXPECT_EQ(read_and_validate(dir.path() / "absent.velmora").error().text(),
            "open " + (dir.path() / "absent.velmora").string());

  std::string not_zip = "this is not a zip archive, just some text long enough to have no end record";
  auto r = validate_bytes(not_zip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), archive_layer_text(not_zip));
  EXPECT_FALSE(r.error().text().empty());

  std::string whole = stored_archive(testing::sample_package());
  // Dropping the last 30 bytes removes the archive's tail, where its end record lies.
  std::string truncated = whole.substr(0, whole.size() - 30);
  r = validate_bytes(truncated);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), archive_layer_text(truncated));
}

// Damage inside members: the archive layer's read error reaches the caller unchanged, and
// an unreadable manifest counts as missing.
TEST(PackageReader, DamagedMembers) {
  auto members = testing::sample_package();
  std::string whole = stored_archive(members);
  // Index 2 depends on the order sample_package returns its members.
  const std::string logo = members[2].data;  // assets/logos/l1.svg, listed first

  // A flipped byte inside the stored logo: CRC-32 mismatch, before the digest compare.
  std::string crc = whole;
  // Stored data appears verbatim, so find locates the logo's bytes, and one bit is flipped five
  // bytes in. The zip layer's CRC check catches this before the reader compares digests.
  crc[crc.find(logo) + 5] ^= 0x20;
  auto r = validate_bytes(crc);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("CRC"), std::string::npos) << r.error().text();

  // The manifest's local header marked encrypted: it cannot be opened.
  std::string enc = whole;
  // Local headers come before the central directory, so the first match is the name inside the
  // logo's local header.
  size_t name_at = enc.find("manifest.json");  // first hit: the local header's name
  ASSERT_NE(name_at, std::string::npos);
  // A ZIP local header has 30 fixed bytes before the name. Offset 6 holds the low byte of the
  // general-purpose flags, and bit 0 there marks the entry as encrypted.
  enc[name_at - 30 + 6] |= 0x01;
  r = validate_bytes(enc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "manifest.json missing — not a Velmora package");

  // The logo's local header marked encrypted: the listed file counts as missing.
  std::string enc_logo = whole;
  name_at = enc_logo.find("assets/logos/l1.svg");
  // The same patch on the logo's header is reported as a missing listed file rather than as an
  // encryption error.
  enc_logo[name_at - 30 + 6] |= 0x01;
  r = validate_bytes(enc_logo);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Manifest references missing file: assets/logos/l1.svg");
}

TEST(PackageReader, EncryptedByInfoZip) {
  // The test is skipped where Info-ZIP's zip command is absent.
  if (!testing::have_tool("zip")) GTEST_SKIP() << "zip not installed";
  TempDir dir;
  testing::write_tree(dir.path() / "tree", testing::sample_package());
  // Running from the tree's root with -r keeps member names relative, -X leaves out extra file
  // attributes, and -P encrypts every entry with the password. The manifest can therefore not be
  // read, and it counts as missing.
  ASSERT_EQ(testing::sh("cd '" + (dir.path() / "tree").string() + "' && zip -q -X -r -P secret ../p.velmora ."), 0);
  auto r = read_and_validate(dir.path() / "p.velmora");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "manifest.json missing — not a Velmora package");
}

}  // namespace
}  // namespace velmora::package
