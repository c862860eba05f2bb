// Brand-package benchmark driver; bench/run-package.sh times the import through the test
// host against bsdtar or 7zz, openssl and sync, and the build against zip, on the same data.
//
//   velmora_bench_package prepare WORK   a library in WORK/home with one client of 2,000
//                                        assets (about 500 MB; a mix of incompressible and
//                                        text-like files), the same files in WORK/files,
//                                        its package as our writer makes it in
//                                        WORK/client.velmora and, with every file listed
//                                        in the manifest, in WORK/client-listed.velmora
//   velmora_bench_package lock HOME PKG     package_import while another thread takes the
//                                           library lock over and over; then, into a fresh
//                                           library, the same package's transaction alone.
//                                           Prints "longest_hold_s transaction_s"
//   velmora_bench_package build HOME        builds the client's package in memory
#include <fmt/format.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "commands/handlers.h"
#include "db/database.h"
#include "db/statement.h"
#include "model/identity.h"
#include "package/build.h"
#include "package/import.h"
#include "package/zip/archive.h"
#include "package/zip/writer.h"
#include "storage/storage.h"
#include "support/doubles.h"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

// The number of assets prepare() makes; it is also printed in prepare()'s summary line.
constexpr int kAssets = 2000;
// This must match the client id written literally in prepare()'s INSERT ('c-bench'). Otherwise
// build and import would look up a client that does not exist.
constexpr const char* kClient = "c-bench";

// A shell with no output: it drops every emit and message, answers every ask with false, and has
// an empty resource dir. This lets package_import run with no window or user.
class NullShell final : public shell::Shell {
 public:
  void emit(std::string_view, std::string) override {}
  void message(std::string_view, std::string_view, shell::MessageKind) override {}
  bool ask(std::string_view, std::string_view) override { return false; }
  void open_url(std::string_view) override {}
  fs::path resource_dir() const override { return {}; }
  std::string version() const override { return model::kAppVersion; }
  void restart() override {}
};

// Every failure ends the run at once with status 1, so a partial run never prints a timing line
// that the script could read.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Unwraps a Result, or dies with the label and the error's text.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) die(fmt::format("{}: {}", what, r.error().text()));
  return std::move(*r);
}
void must(Result<void> r, const char* what) {
  if (!r) die(fmt::format("{}: {}", what, r.error().text()));
}

// Overwrites HOME for the whole process before the SystemPaths are made, so the library folder
// follows the home given. A later call points HOME elsewhere.
fs::path library_of(const fs::path& home) {
  setenv("HOME", home.c_str(), 1);
  platform::SystemPaths paths;
  return must(storage::ensure_library_dir(paths), "library");
}

// A brand asset's bytes: raster images (already compressed, so random) or text-like
// vector and font data.
std::string asset_bytes(std::mt19937_64& rng, size_t size, bool text) {
  std::string out;
  // The loops overshoot by up to one 8-byte draw or one path line; the extra 64 bytes of reserve
  // covers that before resize trims it.
  out.reserve(size + 64);
  if (!text) {
    while (out.size() < size) {
      // Raw 64-bit random draws, so the bytes do not compress, like already-compressed raster
      // data.
      uint64_t v = rng();
      out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
  } else {
    // Lines of one fixed SVG-like pattern with random numbers, so these bytes compress well.
    while (out.size() < size)
      out +=
          fmt::format("<path d=\"M{} {} L{} {} C{} {} {} {}\" fill=\"#{:06x}\"/>\n", rng() % 2000, rng() % 2000,
                      rng() % 2000, rng() % 2000, rng() % 999, rng() % 999, rng() % 99, rng() % 99, rng() % 0xffffff);
  }
  // Cuts the last, partial chunk so the asset is exactly `size` bytes.
  out.resize(size);
  return out;
}

void write(const fs::path& p, std::span<const uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) die("writing " + p.string());
}

// The same archive with a manifest that lists every asset member with its digest.
std::vector<uint8_t> with_listed_files(const std::vector<uint8_t>& package) {
  // Copies every member in the archive's own order.
  auto archive = must(package::zip::Archive::open_memory(package), "reopen");
  package::zip::Writer out(std::chrono::system_clock::now());
  json::Value files = json::Value::array();
  for (const auto& e : archive.entries()) {
    auto bytes = must(archive.read(must(archive.open_member(e), "open member")), "read member");
    // `files` holds only the asset members read so far, so the listing is complete only when
    // manifest.json comes after them in entry order.
    if (e.name == "manifest.json") {
      auto manifest = must(json::parse(std::string(bytes.begin(), bytes.end())), "manifest");
      manifest["files"] = files;
      // The manifest is re-serialized, so its bytes differ from the writer's original manifest.
      std::string text = json::pretty_sorted(manifest);
      must(out.add(e.name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}), "add");
      continue;
    }
    // The digest and size are of the member's uncompressed bytes.
    if (e.name.starts_with("assets/"))
      files.push_back(
          {{"path", e.name}, {"sha256", storage::sha256_hex(bytes.data(), bytes.size())}, {"bytes", bytes.size()}});
    must(out.add(e.name, bytes), "add");
  }
  return must(out.finish(), "finish");
}

int prepare(const fs::path& work) {
  fs::path lib = library_of(work / "home");
  fs::create_directories(work / "files");
  sqlite3* conn = must(db::open_library(lib), "open");
  // The transaction stays open across all 2,000 asset inserts and is committed only after the
  // staged content is committed.
  must(db::exec(conn,
                "BEGIN; INSERT INTO clients (id, name, short_name, slug) VALUES ('c-bench', 'Bench', 'BE', 'bench')"),
       "client");
  // A fixed seed, so every prepare makes the same sizes and bytes.
  std::mt19937_64 rng(42);
  std::vector<storage::Staged> staged;
  static constexpr const char* kKinds[] = {"logo", "font", "icon"};
  uint64_t total = 0, largest = 0;
  for (int i = 0; i < kAssets; ++i) {
    // i % 5 is 0 or 1 for two of every five assets, so 800 of the 2,000 are text-like.
    bool text = i % 5 < 2;  // 40 % text-like, 60 % raster
    // Asset 7 is 8 << 20 = 8,388,608 bytes. The others are 40,000 to 479,999 bytes, about 260 KB
    // on average, so the total is about 520 MB. The ternary draws from rng only when i != 7.
    size_t size = i == 7 ? 8u << 20 : 40000 + rng() % 440000;
    std::string bytes = asset_bytes(rng, size, text);
    staged.push_back(must(storage::stage(lib,
                                         [&](const storage::Sink& sink) {
                                           return sink({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
                                         }),
                          "store"));
    // The stored address becomes the row's sha256 column.
    std::string digest = staged.back().stored().address;
    std::string id = fmt::format("a{:05}", i), format = text ? "SVG" : "PNG";
    write(work / "files" / (id + (text ? ".svg" : ".png")),
          {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    // The statement is prepared again for each asset.
    auto st = must(db::Statement::prepare(conn,
                                          "INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes, "
                                          "sort) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"),
                   "prepare");
    // kKinds[i % 3] cycles logo, font, icon; the id (a00000 to a01999) doubles as the name.
    st.bind(1, std::string_view(id)).bind(2, kClient).bind(3, kKinds[i % 3]).bind(4, std::string_view(id));
    st.bind(5, std::string_view(format))
        .bind(6, std::string_view(digest))
        .bind(7, static_cast<int64_t>(size))
        .bind(8, i);
    must(st.run(), "insert");
    total += size;
    largest = std::max<uint64_t>(largest, size);
  }
  // storage::commit_staged runs before the COMMIT, so the rows become visible only after their
  // content has been committed.
  must(storage::commit_staged(lib, staged), "commit");
  must(db::exec(conn, "COMMIT"), "commit");
  // Builds after the COMMIT, so the package is made from the committed rows.
  auto package = must(package::build_velmora_in_memory(conn, lib, kClient), "build");
  write(work / "client.velmora", package);
  write(work / "client-listed.velmora", with_listed_files(package));
  // The size of the largest asset in bytes, left for the script to read.
  std::ofstream(work / "largest") << largest;
  std::printf("prepared %d assets, %.1f MB, largest %.1f MB, package %.1f MB\n", kAssets, total / 1e6, largest / 1e6,
              package.size() / 1e6);
  return 0;
}

// One library with its state, as set-up makes it.
struct Library {
  // dir is declared before state, so library_of (which sets HOME) runs before the database is
  // opened.
  explicit Library(const fs::path& home) : dir(library_of(home)), state(must(db::open_library(dir), "open")) {}
  // Runs the command handler as the page would call it, with a context that refers to this
  // library's members.
  Result<std::string> import(const fs::path& pkg) {
    commands::Context ctx{paths, tools, shell, state};
    json::Value args = {{"path", pkg.string()}};
    return commands::package_import(ctx, commands::Args("package_import", args));
  }
  fs::path dir;
  AppState state;
  platform::SystemPaths paths;
  testing::RecordingTools tools;
  NullShell shell;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

int lock(const fs::path& home, const fs::path& pkg) {
  using Clock = std::chrono::steady_clock;
  // Written only by the prober thread and read only after join(), which orders the two.
  Clock::duration longest{};
  {
    Library lib(home / "probed");
    std::atomic<bool> done{false};
    // Each lock() result is a temporary released at the end of its statement. So each measured
    // time is the wait to get the lock, and the longest wait bounds how long the import held it.
    std::thread prober([&] {
      while (!done) {
        auto t = Clock::now();
        must(lib.state.db.lock(), "lock");
        longest = std::max(longest, Clock::now() - t);
        // The pause leaves gaps so the import thread can take the lock between probes.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto r = lib.import(pkg);
    // Probing covers the whole import. The thread is joined before the result is checked, so die()
    // never exits while the prober still runs.
    done = true;
    prober.join();
    must(std::move(r), "import");
  }
  // A second, empty library, so the timed transaction does not meet the rows of the first import.
  Library fresh(home / "alone");
  // prepare_import runs before the lock is taken and outside the timed stretch; only write_import
  // is timed.
  auto prepared = must(package::prepare_import(pkg, fresh.dir), "prepare");
  auto guard = must(fresh.state.db.lock(), "lock");
  auto t = Clock::now();
  // .again set means the transaction could not finish on the prepared files, and the run stops.
  if (must(package::write_import(*guard, prepared), "transaction").again) die("transaction: content files vanished");
  auto transaction = Clock::now() - t;
  std::printf("%.4f %.4f\n", seconds(longest), seconds(transaction));
  return 0;
}

int build(const fs::path& home) {
  fs::path lib = library_of(home);
  AppState state(must(db::open_library(lib), "open"));
  // The lock is held for the whole build, because the builder works on the guarded connection.
  auto guard = must(state.db.lock(), "lock");
  auto package = must(package::build_velmora_in_memory(*guard, lib, kClient), "build");
  std::printf("built %.1f MB\n", package.size() / 1e6);
  return 0;
}

}  // namespace

// Wrong usage exits with 2, apart from die()'s 1.
int main(int argc, char** argv) {
  // An empty mode, when no argument is given, matches no branch and leads to the usage text.
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "prepare" && argc == 3) return prepare(argv[2]);
  if (mode == "lock" && argc == 4) return lock(argv[2], argv[3]);
  if (mode == "build" && argc == 3) return build(argv[2]);
  std::fprintf(stderr, "usage: velmora_bench_package prepare WORK | lock HOME PKG | build HOME\n");
  return 2;
}
