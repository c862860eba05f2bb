// Adding a large file as an asset, the whole command through the test host's POST /invoke,
// against the plain tools doing the same work, in one run:
//   a file the store does not hold yet: `openssl dgst -sha256 FILE && cp FILE DEST && sync`
//     (the hash at hardware speed, one copy, and the copy made durable, as the command makes
//     its file durable before it answers)                            target: ratio <= 1.1
//   a file the store already holds: `openssl dgst -sha256 FILE`      target: ratio <= 1.05
// Before every timed run pending writes are flushed, and the source stays in the page cache
// for both sides alike. Ratios are of the medians.
//
// usage: intern_file_bench [SIZE_MIB] [ROUNDS]
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "json/json.h"
#include "storage/storage.h"
#include "testhost.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::bench;

namespace {

// Incompressible bytes from a fast generator, so nothing can shortcut the work.
void make_file(const fs::path& p, size_t mib) {
  std::ofstream out(p, std::ios::binary);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < mib; ++i) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? std::stoul(argv[1]) : 1024;
  int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  fs::path dir = fs::temp_directory_path() / fmt::format("velmora-bench-{}", getpid());
  fs::create_directories(dir / "home");
  fs::path src = dir / "big.bin", dest = dir / "copy.bin";
  make_file(src, mib);
  const std::string q = "'" + src.string() + "'";
  const std::string hash_only = "openssl dgst -sha256 " + q;
  const std::string hash_copy_sync = hash_only + " && cp " + q + " '" + dest.string() + "' && sync";

  int status = 0;
  {
    TestHost host(dir / "home");
    if (!host.up()) return 1;
    auto client = host.ok("client_create", R"({"payload":{"name":"Bench","short_name":"BE"}})");
    if (!client) return 1;
    const std::string id = json::parse(*client)->at("ok").get<std::string>();
    const std::string add =
        json::compact(json::Value{{"payload", {{"client_id", id}, {"kind", "logo"}, {"source_path", src.string()}}}});
    // Warm the page cache once, and learn where the entry goes.
    if (time_shell(hash_only) < 0 || !host.ok("asset_create_from_file", add)) return 1;
    auto assets = json::parse(*host.ok("assets_for_client", json::compact(json::Value{{"clientId", id}})));
    const fs::path entry =
        storage::content_path(dir / "home" / "Velmora" / "Library", assets->at("ok")[0]["sha256"].get<std::string>());

    std::vector<double> plain_new, ours_new, plain_stored, ours_stored;
    for (int i = 0; i < rounds; ++i) {
      fs::remove(dest);
      sync();
      plain_new.push_back(time_shell(hash_copy_sync));

      fs::remove(entry);
      sync();
      auto t = Clock::now();
      if (!host.ok("asset_create_from_file", add)) return 1;
      ours_new.push_back(seconds_since(t));
      if (fs::file_size(entry) != mib << 20) return 1;

      sync();
      plain_stored.push_back(time_shell(hash_only));
      sync();
      t = Clock::now();
      if (!host.ok("asset_create_from_file", add)) return 1;
      ours_stored.push_back(seconds_since(t));
    }
    for (const auto& v : {plain_new, plain_stored})
      if (std::find(v.begin(), v.end(), -1.0) != v.end()) return 1;
    const Spread pn = spread(plain_new), on = spread(ours_new), ps = spread(plain_stored), os = spread(ours_stored);
    fmt::print("asset_create_from_file of {} MiB through the test host, {} rounds, min/median/max\n", mib, rounds);
    fmt::print("  new file:       velmora {}   openssl dgst + cp + sync {}\n", shown(on), shown(pn));
    fmt::print("  already stored: velmora {}   openssl dgst {}\n", shown(os), shown(ps));
    const double rn = on.median / pn.median, rs = os.median / ps.median;
    fmt::print("  ratio new file: {:.3f} (target <= 1.1)\n", rn);
    fmt::print("  ratio already stored: {:.3f} (target <= 1.05)\n", rs);
    status = rn <= 1.1 && rs <= 1.05 ? 0 : 3;
  }
  fs::remove_all(dir);
  return status;
}
