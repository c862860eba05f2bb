// Packages whose members the zstd tool compressed (ZIP method 93), imported by the real
// core in a process of its own: members of 1 MiB, 16 MiB and 200 MiB, a member of several
// frames with skippable frames between them and frames without content size or checksum,
// and members whose large windows must not be decoded all at once. bsdtar reads the same
// package back, so the archive is a standard one; the import's peak memory stays within
// 64 MiB of the idle process.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iostream>
#include <map>

#include "json/json.h"
#include "package/zip/codecs.h"
#include "storage/storage.h"
#include "support/host_process.h"
#include "support/packages.h"
#include "support/zip_helpers.h"

namespace velmora::testing {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

struct Written {
  std::string sha256;
  uint32_t crc = 0;
  uint64_t size = 0;
};

// `size` bytes of brand-asset-like data written to `path` piece by piece: a quarter
// random, the rest lines of text, so that the tool compresses it by about half.
Written write_data(const fs::path& path, uint64_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  storage::Sha256 hash;
  Written w;
  w.crc = static_cast<uint32_t>(crc32_z(0, nullptr, 0));
  for (uint64_t block = 0; w.size < size; ++block) {
    std::vector<uint8_t> piece = random_bytes(64 << 10, seed * 100000 + block);
    for (uint64_t i = 0; piece.size() < (256 << 10); ++i) {
      std::string line = "<path d=\"M" + std::to_string(block) + " " + std::to_string(i % 977) + "\"/>\n";
      piece.insert(piece.end(), line.begin(), line.end());
    }
    piece.resize(std::min<uint64_t>(piece.size(), size - w.size));
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    hash.update(piece.data(), piece.size());
    w.crc = static_cast<uint32_t>(crc32_z(w.crc, piece.data(), piece.size()));
    w.size += piece.size();
  }
  w.sha256 = hash.hex();
  return w;
}

std::vector<uint8_t> file_bytes(const fs::path& p) {
  std::string s = read_file(p);
  return {s.begin(), s.end()};
}

// A skippable frame of `n` bytes of payload.
std::vector<uint8_t> skippable(uint32_t n) {
  std::vector<uint8_t> f = {0x5E, 0x2A, 0x4D, 0x18};
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(n >> (8 * i)));
  f.resize(f.size() + n, 0xEE);
  return f;
}

TEST(ZstdPackage, MembersTheToolMadeImportWithinTheMemoryBound) {
  VELMORA_SKIP_UNDER_SANITIZER("peak memory");
  if (!have_tool("zstd") || !have_tool("bsdtar")) GTEST_SKIP() << "zstd or bsdtar missing (scripts/install-deps)";
  TempDir dir, home, ui;
  auto at = [&](const std::string& name) { return dir.path() / name; };
  auto zstd = [&](const std::string& args) { ASSERT_EQ(sh("cd '" + dir.path().string() + "' && zstd -q " + args), 0); };

  struct Asset {
    std::string id, file;
    Written data;
    std::vector<uint8_t> compressed;
  };
  std::vector<Asset> assets;
  auto single = [&](const std::string& id, const std::string& file, uint64_t size, const std::string& options) {
    Written w = write_data(at(id), size, assets.size() + 1);
    zstd(options + " '" + id + "' -o '" + id + ".zst'");
    assets.push_back({id, file, w, file_bytes(at(id + ".zst"))});
  };
  single("one", "assets/logos/one.bin", kMiB, "-3");
  single("sixteen", "assets/fonts/sixteen.bin", 16 * kMiB, "-3");
  single("large", "assets/icons/large.bin", 200 * kMiB, "-3");
  // Windows of 32 MiB each: decoded together they would hold 128 MiB.
  for (int i = 0; i < 4; ++i)
    single("wide" + std::to_string(i), "assets/icons/wide" + std::to_string(i) + ".bin", 32 * kMiB, "-1 --long=25");
  // Eight members of 16 MiB, each with a window as large as itself: one per thread, they
  // would hold 128 MiB.
  for (int i = 0; i < 8; ++i)
    single("mid" + std::to_string(i), "assets/icons/mid" + std::to_string(i) + ".bin", 16 * kMiB, "-1 --long=24");
  {
    // Several frames: one without checksum, one read from a pipe (no content size), with
    // skippable frames before, between and after them.
    Written a = write_data(at("a"), 3 * kMiB / 2, 20), b = write_data(at("b"), 3 * kMiB, 21);
    zstd("-3 --no-check a -o a.zst");
    ASSERT_EQ(sh("cd '" + dir.path().string() + "' && zstd -q -3 -c < b > b.zst"), 0);
    std::vector<uint8_t> member = skippable(100);
    auto part = file_bytes(at("a.zst"));
    member.insert(member.end(), part.begin(), part.end());
    auto gap = skippable(0);
    member.insert(member.end(), gap.begin(), gap.end());
    part = file_bytes(at("b.zst"));
    member.insert(member.end(), part.begin(), part.end());
    gap = skippable(5000);
    member.insert(member.end(), gap.begin(), gap.end());
    ASSERT_EQ(sh("cd '" + dir.path().string() + "' && cat a b > ab"), 0);
    Written ab{storage::sha256_hex(nullptr, 0), 0, a.size + b.size};
    std::string whole = read_file(at("ab"));
    ab.sha256 = storage::sha256_hex(whole.data(), whole.size());
    ab.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(whole.data()), whole.size()));
    assets.push_back({"frames", "assets/logos/frames.bin", ab, std::move(member)});
  }

  json::Value logos = json::Value::array(), fonts = json::Value::array(), icons = json::Value::array();
  std::vector<RawMember> members;
  for (const Asset& a : assets) {
    json::Value item = {{"id", a.id}, {"name", a.id}, {"format", "BIN"}, {"file", a.file}};
    (a.file.starts_with("assets/logos/") ? logos : a.file.starts_with("assets/fonts/") ? fonts : icons).push_back(item);
    members.push_back({a.file, package::zip::kMethodZstd, 0, a.compressed, a.data.crc, a.data.size});
  }
  json::Value client = {{"id", "c-z"}, {"name", "Zed"}, {"shortName", "ZE"}, {"slug", "zed"}};
  for (auto [name, doc] : {std::pair{"client.json", client},
                           {"logos.json", json::Value{{"logos", logos}}},
                           {"fonts.json", json::Value{{"fonts", fonts}}},
                           {"icons.json", json::Value{{"icons", icons}}},
                           {"manifest.json", manifest_for({})}})
    members.push_back(deflated_member(name, bytes_of(text(doc))));
  const fs::path pkg = at("zstd.velmora");
  write_file(pkg, raw_zip(members));
  members.clear();
  ASSERT_EQ(sh_output("bsdtar -xOf '" + pkg.string() + "' assets/logos/frames.bin | sha256sum | cut -c1-64"),
            assets.back().data.sha256 + "\n");

  HostProcess host(home.path(), ui.path(), {.address_space = std::nullopt, .env = {"MALLOC_ARENA_MAX=2"}});
  ASSERT_NE(host.port(), 0);
  const long idle_kib = host.status_kib("VmHWM");
  std::string answer = host.invoke("package_import", json::compact(json::Value{{"path", pkg.string()}}));
  ASSERT_NE(answer.find(R"("ok":{"client_id":"c-z")"), std::string::npos) << answer;
  const long peak_kib = host.status_kib("VmHWM");
  EXPECT_LE(peak_kib - idle_kib, 64 * 1024) << "peak " << peak_kib << " KiB, idle " << idle_kib << " KiB";
  std::cout << "peak " << peak_kib << " KiB, idle " << idle_kib << " KiB\n";

  auto listed = json::parse(host.invoke("assets_for_client", R"({"clientId":"c-z"})"));
  ASSERT_TRUE(listed);
  std::map<std::string, std::string> stored;
  for (const auto& a : (*listed)["ok"]) stored[a["id"].get<std::string>()] = a["sha256"].get<std::string>();
  for (const Asset& a : assets) EXPECT_EQ(stored[a.id], a.data.sha256) << a.id;
}

}  // namespace
}  // namespace velmora::testing
