// storage::intern_file on a large file, against the plain tools doing the same work:
// `openssl dgst -sha256 FILE && cp FILE DEST && sync` (the hash at hardware speed, one
// copy, and the copy made durable, as intern_file makes its file durable before it
// answers).
//
// usage: intern_file_bench [SIZE_MIB] [ROUNDS]
// Prints the median seconds of each and the two ratios (a new file, one already stored).
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "storage/storage.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace velmora;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
  fs::create_directories(dir);
  fs::path src = dir / "big.bin";
  make_file(src, mib);
  fs::path lib = dir / "lib";
  fs::path dest = dir / "copy.bin";
  std::string tool = fmt::format("openssl dgst -sha256 '{}' >/dev/null && cp '{}' '{}' && sync", src.string(),
                                 src.string(), dest.string());

  std::vector<double> plain, fresh, stored;
  // Warm the page cache once so every run reads from memory alike.
  if (std::system(tool.c_str()) != 0) return 1;
  for (int i = 0; i < rounds; ++i) {
    fs::remove(dest);
    sync();
    auto t = Clock::now();
    if (std::system(tool.c_str()) != 0) return 1;
    plain.push_back(seconds_since(t));

    fs::remove_all(lib);
    sync();
    t = Clock::now();
    auto a = storage::intern_file(lib, src);
    fresh.push_back(seconds_since(t));
    if (!a) {
      fmt::print(stderr, "intern_file: {}\n", a.error().text());
      return 1;
    }
    t = Clock::now();
    auto b = storage::intern_file(lib, src);
    stored.push_back(seconds_since(t));
    if (!b || b->address != a->address) return 1;
  }
  fs::remove_all(dir);
  double p = median(plain), f = median(fresh), s = median(stored);
  fmt::print("intern_file {} MiB: openssl+cp+sync {:.3f} s, new file {:.3f} s, already stored {:.3f} s\n", mib, p, f,
             s);
  fmt::print("ratio new file: {:.3f} (target <= 1.1)\n", f / p);
  fmt::print("ratio already stored: {:.3f} (target <= 1.1)\n", s / p);
  return f / p <= 1.1 && s / p <= 1.1 ? 0 : 3;
}
