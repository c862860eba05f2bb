// The ZIP layer against independent implementations: archives made by 7-Zip, Python's
// zipfile and Info-ZIP zip are read back (every compression method, data descriptors,
// ZIP64 fields), Zstandard and XZ members are built with libzstd and liblzma directly, and
// archives made by our writer are checked by unzip -t and by zipfile.
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <chrono>
#include <sstream>

#include "package/zip/archive.h"
#include "package/zip/codecs.h"
#include "package/zip/writer.h"
#include "support/zip_helpers.h"

namespace velmora::package::zip {
namespace {

namespace fs = std::filesystem;
using namespace velmora::testing;

const std::string kZipTool = std::string(VELMORA_SOURCE_DIR) + "/tests/support/zip_tool.py";

// About 1.6 MiB: a random 40 KiB block repeated after 20 KiB of other random bytes (matches
// about 60 KiB back, reachable only with a 64 KiB window), a long run, incompressible
// noise and text.
std::vector<uint8_t> sample_data() {
  std::vector<uint8_t> d;
  auto block = random_bytes(40 << 10, 1);
  for (int k = 0; k < 12; ++k) {
    d.insert(d.end(), block.begin(), block.end());
    auto gap = random_bytes(20 << 10, 100 + k);
    d.insert(d.end(), gap.begin(), gap.end());
  }
  d.insert(d.end(), 200 << 10, 'z');
  auto noise = random_bytes(100 << 10, 9);
  d.insert(d.end(), noise.begin(), noise.end());
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + ": brand asset\n";
    d.insert(d.end(), line.begin(), line.end());
  }
  return d;
}

std::vector<uint8_t> read_whole(const Archive& a, const Entry& e) {
  auto m = a.open_member(e);
  EXPECT_TRUE(m.has_value()) << m.error().text();
  if (!m) return {};
  auto bytes = a.read(*m);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().text();
  if (!bytes) return {};
  std::vector<uint8_t> streamed;
  auto r = a.read_to(*m, [&](std::span<const uint8_t> p) -> Result<void> {
    streamed.insert(streamed.end(), p.begin(), p.end());
    return {};
  });
  EXPECT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(streamed, *bytes);
  return *bytes;
}

class ZipInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    data_ = new std::vector<uint8_t>(sample_data());
    write_file(*dir_ / "data.bin", *data_);
    write_file(*dir_ / "empty.txt", std::string_view());
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete data_;
  }
  static std::string in_dir(const std::string& command) { return "cd '" + dir_->path().string() + "' && " + command; }
  static TempDir* dir_;
  static std::vector<uint8_t>* data_;
};
TempDir* ZipInterop::dir_ = nullptr;
std::vector<uint8_t>* ZipInterop::data_ = nullptr;

TEST_F(ZipInterop, ReadsArchivesOfOtherTools) {
  const std::string sz = seven_zip();
  ASSERT_EQ(run(in_dir("python3 '" + kZipTool + "' make . data.bin")), 0);
  for (const char* method : {"Deflate64", "BZip2", "LZMA", "Deflate"}) {
    ASSERT_EQ(run(in_dir(sz + " a -tzip -mm=" + method + " 7z_" + method + ".zip data.bin empty.txt >/dev/null")), 0)
        << method;
  }
  ASSERT_EQ(run(in_dir("zip -q infozip.zip data.bin empty.txt")), 0);
  // Standard input to an unseekable standard output: data descriptors and ZIP64 local
  // fields, member named "-".
  ASSERT_EQ(run(in_dir("cat data.bin | zip -q - - | cat > infozip_stream.zip")), 0);

  struct Case {
    const char* file;
    const char* member;
    uint16_t method;
    bool descriptor;
  } cases[] = {
      {"py_stored.zip", "data.bin", kMethodStored, false},       {"py_deflate.zip", "data.bin", kMethodDeflate, false},
      {"py_bzip2.zip", "data.bin", kMethodBzip2, false},         {"py_lzma.zip", "data.bin", kMethodLzma, false},
      {"py_stream.zip", "data.bin", kMethodDeflate, true},       {"py_zip64.zip", "data.bin", kMethodDeflate, false},
      {"7z_Deflate64.zip", "data.bin", kMethodDeflate64, false}, {"7z_BZip2.zip", "data.bin", kMethodBzip2, false},
      {"7z_LZMA.zip", "data.bin", kMethodLzma, false},           {"7z_Deflate.zip", "data.bin", kMethodDeflate, false},
      {"infozip.zip", "data.bin", kMethodDeflate, false},        {"infozip_stream.zip", "-", kMethodDeflate, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto a = Archive::open(*dir_ / c.file);
    ASSERT_TRUE(a.has_value()) << a.error().text();
    const Entry* e = a->find(c.member);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->method, c.method);
    EXPECT_EQ((e->flags & 0x0008) != 0, c.descriptor);
    EXPECT_TRUE(read_whole(*a, *e) == *data_);
    if (const Entry* empty = a->find("empty.txt")) {
      EXPECT_TRUE(read_whole(*a, *empty).empty());
    } else {
      EXPECT_STREQ(c.member, "-");
    }
  }
}

// A self-extractor's layout: a stub in front of the archive, its offsets not adjusted.
TEST_F(ZipInterop, PrependedArchivesOfOtherTools) {
  const std::string sz = seven_zip();
  ASSERT_EQ(run(in_dir("zip -q pre_infozip.zip data.bin empty.txt")), 0);
  ASSERT_EQ(run(in_dir(sz + " a -tzip pre_7z.zip data.bin empty.txt >/dev/null")), 0);
  write_file(*dir_ / "stub", random_bytes(70000, 21));  // longer than any end-record search
  for (std::string name : {"pre_infozip.zip", "pre_7z.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run(in_dir("cat stub " + name + " > sfx_" + name)), 0);
    auto a = Archive::open(*dir_ / ("sfx_" + name));
    ASSERT_TRUE(a.has_value()) << a.error().text();
    const Entry* data = a->find("data.bin");
    const Entry* empty = a->find("empty.txt");
    ASSERT_TRUE(data && empty);
    EXPECT_EQ(read_whole(*a, *data), *data_);
    EXPECT_TRUE(read_whole(*a, *empty).empty());
  }
}

TEST_F(ZipInterop, Deflate64FromSevenZip) {
  ASSERT_EQ(run(in_dir(seven_zip() + " a -tzip -mm=Deflate64 -mx=9 d64.zip data.bin >/dev/null")), 0);
  auto bytes = read_bytes(*dir_ / "d64.zip");
  auto a = Archive::open_memory(bytes);
  ASSERT_TRUE(a.has_value()) << a.error().text();
  const Entry* e = a->find("data.bin");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->method, kMethodDeflate64);
  // Far less than the ~920 KiB of distinct random bytes plus the repeats that a 32 KiB
  // window could not reach: the stream does use distances beyond 32 KiB.
  EXPECT_LT(e->compressed_size, 600u << 10);
  EXPECT_TRUE(read_whole(*a, *e) == *data_);

  // The same compressed bytes, cut short or damaged, in an archive of their own.
  auto m = a->open_member(*e);
  ASSERT_TRUE(m.has_value());
  std::vector<uint8_t> stream(bytes.begin() + m->data_offset, bytes.begin() + m->data_offset + e->compressed_size);
  RawMember cut{"cut.bin", kMethodDeflate64,    0, {stream.begin(), stream.begin() + stream.size() / 2},
                e->crc32,  e->uncompressed_size};
  RawMember flipped{"bad.bin", kMethodDeflate64, 0, stream, e->crc32, e->uncompressed_size};
  for (size_t i = 100; i < flipped.data.size(); i += 997) flipped.data[i] ^= 0x5A;
  for (const RawMember& bad : {cut, flipped}) {
    auto b = Archive::open_memory(raw_zip({bad}));
    ASSERT_TRUE(b.has_value());
    auto bm = b->open_member(b->entries()[0]);
    ASSERT_TRUE(bm.has_value());
    auto r = b->read(*bm);
    ASSERT_FALSE(r.has_value()) << bad.name;
    if (bad.name == "cut.bin") {
      EXPECT_EQ(r.error().text(), "zip: compressed data of cut.bin ends early");
    }
  }
}

// Writes Deflate bit fields: values least significant bit first, Huffman codes most
// significant bit first.
struct BitWriter {
  std::vector<uint8_t> out;
  int used = 8;
  void bit(unsigned b) {
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    out.back() |= static_cast<uint8_t>((b & 1) << used++);
  }
  void value(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit(v >> i);
  }
  void code(uint32_t c, int n) {
    for (int i = n - 1; i >= 0; --i) bit(c >> i);
  }
  // Fixed-Huffman literal/length symbol.
  void symbol(int s) {
    if (s < 144)
      code(0x30 + s, 8);
    else if (s < 256)
      code(0x190 + s - 144, 9);
    else if (s < 280)
      code(s - 256, 7);
    else
      code(0xC0 + s - 280, 8);
  }
};

TEST(ZipDeflate64, LongestLengthAndFarthestDistanceCodes) {
  // "abcdefgh", then length code 285 (3 + 16-bit extra) at distance 8, then a copy from
  // 65536 back (distance code 31) and one from 32769 back (distance code 30).
  BitWriter w;
  w.value(1, 1);  // final block
  w.value(1, 2);  // fixed Huffman codes
  for (char c : std::string("abcdefgh")) w.symbol(static_cast<unsigned char>(c));
  std::vector<uint8_t> expect(std::begin("abcdefgh"), std::end("abcdefgh") - 1);
  auto copy = [&](size_t len, size_t dist) {
    for (size_t i = 0; i < len; ++i) expect.push_back(expect[expect.size() - dist]);
  };
  w.symbol(285);
  w.value(65535, 16);  // length 65538
  w.code(5, 5);        // distance code 5: 7 + 1 extra bit
  w.value(1, 1);       // distance 8
  copy(65538, 8);
  for (char c : std::string("XYZ")) w.symbol(static_cast<unsigned char>(c));
  expect.insert(expect.end(), {'X', 'Y', 'Z'});
  w.symbol(285);
  w.value(7, 16);      // length 10
  w.code(31, 5);       // 49153 + 14 extra bits
  w.value(16383, 14);  // distance 65536
  copy(10, 65536);
  w.symbol(285);
  w.value(0, 16);  // length 3
  w.code(30, 5);   // 32769 + 14 extra bits
  w.value(0, 14);  // distance 32769
  copy(3, 32769);
  w.symbol(256);

  RawMember m{"far.bin", kMethodDeflate64, 0, w.out, crc32_of(expect), expect.size()};
  auto a = Archive::open_memory(raw_zip({m}));
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(read_whole(*a, a->entries()[0]) == expect);

  // A distance reaching before the start of the output is damage, not a read before the
  // buffer.
  BitWriter early;
  early.value(1, 1);
  early.value(1, 2);
  early.symbol('a');
  early.symbol(257);  // length 3
  early.code(1, 5);   // distance 2, with one byte of output
  early.symbol(256);
  RawMember bad{"early.bin", kMethodDeflate64, 0, early.out, 0, 4};
  auto b = Archive::open_memory(raw_zip({bad}));
  ASSERT_TRUE(b.has_value());
  auto bm = b->open_member(b->entries()[0]);
  ASSERT_TRUE(bm.has_value());
  auto r = b->read(*bm);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "zip: damaged compressed data in early.bin");
}

TEST_F(ZipInterop, ZstandardXzAndLzmaMembersFromTheLibraries) {
  const auto& data = *data_;
  std::vector<uint8_t> zst(ZSTD_compressBound(data.size()));
  zst.resize(ZSTD_compress(zst.data(), zst.size(), data.data(), data.size(), 3));
  ASSERT_FALSE(ZSTD_isError(zst.size()));

  std::vector<uint8_t> xz(lzma_stream_buffer_bound(data.size()));
  size_t xz_len = 0;
  ASSERT_EQ(
      lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), xz.data(), &xz_len, xz.size()),
      LZMA_OK);
  xz.resize(xz_len);

  // ZIP's LZMA layout without the end marker (flag bit 1 clear): version, properties
  // length, 5 properties bytes, raw LZMA1 data that stops at the known size.
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.ext_flags = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> lz(data.size() + data.size() / 2 + 4096);
  uint8_t props[5];
  ASSERT_EQ(lzma_properties_encode(filters, props), LZMA_OK);
  std::vector<uint8_t> lzma_member = {9, 20, 5, 0};
  lzma_member.insert(lzma_member.end(), props, props + 5);
  size_t lz_len = 0;
  ASSERT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), lz.data(), &lz_len, lz.size()), LZMA_OK);
  lzma_member.insert(lzma_member.end(), lz.begin(), lz.begin() + lz_len);

  uint32_t crc = crc32_of(data);
  auto zip = raw_zip({{"z.bin", kMethodZstd, 0, zst, crc, data.size()},
                      {"x.bin", kMethodXz, 0, xz, crc, data.size()},
                      {"l.bin", kMethodLzma, 0, lzma_member, crc, data.size()},
                      {"zcut.bin", kMethodZstd, 0, {zst.begin(), zst.begin() + zst.size() / 2}, crc, data.size()},
                      {"xcut.bin", kMethodXz, 0, {xz.begin(), xz.begin() + xz.size() / 2}, crc, data.size()}});
  write_file(*dir_ / "libs.zip", zip);
  auto a = Archive::open(*dir_ / "libs.zip");
  ASSERT_TRUE(a.has_value()) << a.error().text();
  for (const char* name : {"z.bin", "x.bin", "l.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read_whole(*a, *a->find(name)) == data);
  }
  for (const char* name : {"zcut.bin", "xcut.bin"}) {
    auto m = a->open_member(*a->find(name));
    ASSERT_TRUE(m.has_value());
    auto r = a->read(*m);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), std::string("zip: compressed data of ") + name + " ends early");
  }
}

// An archive of more members than any package holds is refused from its end record,
// before its directory is read into memory: zipfile's ZIP64 archive of 65,536 members.
TEST_F(ZipInterop, ArchivesOfTooManyMembersAreRefused) {
  ASSERT_EQ(run(in_dir("python3 -c \"import zipfile; z = zipfile.ZipFile('many.zip', 'w'); "
                       "[z.writestr(str(i), b'') for i in range(65536)]; z.close()\"")),
            0);
  auto a = Archive::open(*dir_ / "many.zip");
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().text(), "zip: the archive has 65536 members, more than the 65535 it may have");
}

TEST_F(ZipInterop, EncryptedArchivesOfOtherToolsAreRefused) {
  ASSERT_EQ(run(in_dir("zip -q -P secret zipcrypto.zip empty.txt data.bin")), 0);
  ASSERT_EQ(run(in_dir(seven_zip() + " a -tzip -psecret -mem=AES256 aes.zip data.bin >/dev/null")), 0);
  for (const char* file : {"zipcrypto.zip", "aes.zip"}) {
    auto a = Archive::open(*dir_ / file);
    ASSERT_TRUE(a.has_value()) << a.error().text();
    auto m = a->open_member(*a->find("data.bin"));
    ASSERT_FALSE(m.has_value()) << file;
    EXPECT_EQ(m.error().text(), "zip: member data.bin is encrypted");
  }
}

std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// zipfile's listing of archives (see zip_tool.py), after their CRC-32 tests passed.
std::string python_listing(const std::vector<fs::path>& zips) {
  std::string command = "python3 '" + kZipTool + "' check";
  for (const auto& zip : zips) command += " '" + zip.string() + "'";
  int status = 0;
  std::string out = run_output(command, &status);
  EXPECT_EQ(status, 0) << out;
  return out;
}

TEST_F(ZipInterop, WriterOutputPassesUnzipAndZipfile) {
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> members = {
      {"client.json", bytes_of("{\n  \"id\": \"x\"\n}")},
      {"assets/logos/caf\xc3\xa9.svg", bytes_of("<svg/>")},
      {"assets/fonts/big.bin", *data_},
      {"empty.json", {}},
  };
  Writer w(utc(2024, 5, 17, 13, 45, 31));
  for (const auto& [name, bytes] : members) ASSERT_TRUE(w.add(name, bytes).has_value());
  auto zip = w.finish();
  ASSERT_TRUE(zip.has_value());
  fs::path path = *dir_ / "ours.zip";
  write_file(path, *zip);

  EXPECT_EQ(run("unzip -tq '" + path.string() + "' >/dev/null"), 0);
  EXPECT_EQ(python_listing({path}),
            "client.json|8|100644|2024-5-17 13:45:30|0\n"
            "assets/logos/caf\xc3\xa9.svg|8|100644|2024-5-17 13:45:30|0\n"
            "assets/fonts/big.bin|8|100644|2024-5-17 13:45:30|0\n"
            "empty.json|8|100644|2024-5-17 13:45:30|0\n"
            "comment=0\n");

  auto a = Archive::open(path);
  ASSERT_TRUE(a.has_value()) << a.error().text();
  ASSERT_EQ(a->entries().size(), members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const Entry& e = a->entries()[i];
    EXPECT_EQ(e.name, members[i].first);
    EXPECT_EQ(e.method, kMethodDeflate);
    EXPECT_EQ(e.external_attributes, 0100644u << 16);
    EXPECT_TRUE(read_whole(*a, e) == members[i].second);
  }
}

TEST_F(ZipInterop, WriterTimesOutsideTheDosRangeBecome1980) {
  struct Case {
    std::chrono::system_clock::time_point t;
    const char* listed;
  } cases[] = {
      {utc(1980, 1, 1, 0, 0, 1), "1980-1-1 0:0:0"},
      {utc(1979, 12, 31, 23, 59, 59), "1980-1-1 0:0:0"},
      {std::chrono::system_clock::time_point{}, "1980-1-1 0:0:0"},
      {utc(2107, 12, 31, 23, 59, 59), "2107-12-31 23:59:58"},
      {utc(2108, 1, 1, 0, 0, 0), "1980-1-1 0:0:0"},
  };
  std::vector<fs::path> paths;
  std::string expected;
  for (const Case& c : cases) {
    Writer w(c.t);
    ASSERT_TRUE(w.add("a.txt", bytes_of("a")).has_value());
    ASSERT_TRUE(w.add("b.txt", bytes_of("b")).has_value());
    auto zip = w.finish();
    ASSERT_TRUE(zip.has_value());
    paths.push_back(*dir_ / ("time" + std::to_string(paths.size()) + ".zip"));
    write_file(paths.back(), *zip);
    std::string when = c.listed;
    expected += "a.txt|8|100644|" + when + "|0\nb.txt|8|100644|" + when + "|0\ncomment=0\n";
  }
  EXPECT_EQ(python_listing(paths), expected);
}

}  // namespace
}  // namespace velmora::package::zip
