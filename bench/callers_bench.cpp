// Many callers at once, as a studio's window and plug-ins meet the program: 16 callers each
// run a mixed cycle of commands through the test host (reads, small writes, theme_get)
// while one more caller imports a package over and over.
//
//   callers_bench HOME ROUNDS SECONDS [OTHER_TESTHOST]
//       sets up a library in HOME (200 clients with colours, a 16 MiB package of one
//       client), then runs ROUNDS rounds of SECONDS seconds and reports calls per second,
//       the small writes answered ok (to set beside a count of the host's disk flushes)
//       and theme_get's latency (median, p99, max). The yardstick in the same run is plain
//       SQLite doing the cycle's statements from 16 threads, a connection each, with the
//       same durability (WAL, synchronous FULL), one transaction per write as the commands
//       make them. With OTHER_TESTHOST (another build's velmora-testhost), its rounds run
//       between ours, on a library of its own set up the same way. With SLOW_FLUSH_COUNT
//       (the counts file of bench/slow_flush.so, loaded by run-callers.sh), each test host's
//       disk flushes per small write answered ok, counted over its rounds only.
//
// Targets: theme_get p99 at most 50 ms; calls per second at least twice the figure this
// bench measured before the free lane and the shared commits (see the closing note).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "db/statement.h"
#include "package/build.h"
#include "slow_flush.h"
#include "testhost.h"

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kCallers = 16;
constexpr int kClients = 200;
constexpr int kImportAssets = 32;
constexpr size_t kImportAssetBytes = 512 * 1024;

fs::path library_dir(const fs::path& home) { return home / "Velmora" / "Library"; }

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "callers_bench: {}\n", what);
  std::exit(1);
}

// The value of {"ok":"..."}: a created record's id.
std::string ok_text(const std::optional<std::string>& body) {
  if (!body) die("a set-up command failed");
  const size_t a = body->find("\":\"") + 3, b = body->rfind('"');
  return body->substr(a, b - a);
}

void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Library {
  std::vector<std::string> clients;
  fs::path package;
  fs::path sources;
};

// 200 clients with three colours each, and one client of 32 incompressible files whose
// package (built by the core's own writer) the import loop brings in again and again.
Library set_up(const fs::path& home, const std::string& binary) {
  Library lib;
  lib.sources = home / "sources";
  fs::create_directories(lib.sources);
  TestHost host(home, binary);
  if (!host.up()) die("the test host did not start");
  for (int i = 0; i < kClients; ++i) {
    lib.clients.push_back(ok_text(
        host.ok("client_create", fmt::format(R"({{"payload":{{"name":"Caller Client {}","short_name":"CC"}}}})", i))));
    for (int k = 0; k < 3; ++k)
      host.ok("color_create", fmt::format(R"({{"payload":{{"client_id":"{}","name":"C{}","hex":"#{:06X}"}}}})",
                                          lib.clients.back(), k, (i * 7919 + k * 104729) & 0xFFFFFF));
  }
  const std::string source =
      ok_text(host.ok("client_create", R"({"payload":{"name":"Import Source","short_name":"IS"}})"));
  std::mt19937_64 rng(42);
  for (int k = 0; k < kImportAssets; ++k) {
    std::string bytes(kImportAssetBytes, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const fs::path file = lib.sources / fmt::format("import-{}.png", k);
    write_bytes(file, bytes);
    host.ok(
        "asset_create_from_file",
        fmt::format(R"({{"payload":{{"client_id":"{}","kind":"logo","source_path":"{}"}}}})", source, file.string()));
  }
  auto conn = db::open_library(library_dir(home));
  if (!conn) die(conn.error().text());
  auto package = package::build_velmora_in_memory(*conn, library_dir(home), source);
  sqlite3_close(*conn);
  if (!package) die(package.error().text());
  lib.package = home / "import.velmora";
  write_bytes(lib.package, std::string(package->begin(), package->end()));
  return lib;
}

struct Tally {
  std::mutex mu;
  std::vector<double> theme_get;                          // seconds
  long calls = 0, failures = 0, imports = 0, writes = 0;  // writes: answered ok
  std::string first_failure;
};

// One caller's cycle of ten commands: four writes, five reads, one theme_get.
void caller(const TestHost& host, const Library& lib, int who, Clock::time_point until, Tally& tally) {
  std::vector<double> theme;
  long calls = 0, failures = 0, writes = 0;
  std::string first_failure;
  const auto connection = host.connect();
  auto call = [&](const char* cmd, const std::string& args) {
    std::string body = host.invoke(cmd, args, connection.get());
    ++calls;
    if (body.rfind(R"({"ok":)", 0) != 0) {
      if (!failures++) first_failure = fmt::format("{}: {}", cmd, body);
      return std::string();
    }
    return body;
  };
  auto write = [&](const char* cmd, const std::string& args) {
    std::string body = call(cmd, args);
    writes += !body.empty();
    return body;
  };
  for (long n = 0; Clock::now() < until; ++n) {
    const std::string& client = lib.clients[(who * 13 + n) % lib.clients.size()];
    auto t = Clock::now();
    call("theme_get", "{}");
    theme.push_back(seconds_since(t));
    call("clients_list", "{}");
    call("client_get", fmt::format(R"({{"id":"{}"}})", client));
    call("search_global", R"({"q":"caller client 1","limit":40})");
    call("colors_for_client", fmt::format(R"({{"clientId":"{}"}})", client));
    const std::string color = write(
        "color_create", fmt::format(R"({{"payload":{{"client_id":"{}","name":"Bench","hex":"#123456"}}}})", client));
    write("client_update", fmt::format(R"({{"payload":{{"id":"{}","notes":"round {}"}}}})", client, n));
    call("assets_for_client", fmt::format(R"({{"clientId":"{}"}})", client));
    const fs::path file = lib.sources / fmt::format("caller-{}-{}.svg", who, n);
    write_bytes(file, fmt::format("<svg><!-- caller {} call {} --></svg>\n", who, n));
    write("asset_create_from_file",
          fmt::format(R"({{"payload":{{"client_id":"{}","kind":"icon","source_path":"{}"}}}})", client, file.string()));
    if (!color.empty()) {
      const size_t a = color.find("\":\"") + 3;
      write("color_delete", fmt::format(R"({{"id":"{}"}})", color.substr(a, color.rfind('"') - a)));
    }
  }
  std::lock_guard<std::mutex> l(tally.mu);
  tally.theme_get.insert(tally.theme_get.end(), theme.begin(), theme.end());
  tally.calls += calls;
  tally.failures += failures;
  tally.writes += writes;
  if (tally.first_failure.empty()) tally.first_failure = first_failure;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The flushes slow_flush.so has counted so far in every process, or none when it is not
// counting.
std::optional<SlowFlushCounts> flushes_so_far() {
  const char* path = std::getenv("SLOW_FLUSH_COUNT");
  if (!path || !*path) return std::nullopt;
  SlowFlushCounts c{};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(&c), sizeof c);
  return c;
}

// The counts of one stretch, or their sum over several.
struct Flushes {
  uint64_t log = 0, database = 0, folder = 0, other_file = 0, syncfs = 0;
  uint64_t all() const { return log + database + folder + other_file + syncfs; }
  Flushes& operator+=(const Flushes& f) {
    log += f.log, database += f.database, folder += f.folder, other_file += f.other_file, syncfs += f.syncfs;
    return *this;
  }
};

Flushes since(const std::optional<SlowFlushCounts>& before) {
  const auto now = flushes_so_far();
  if (!before || !now) return {};
  return {now->log - before->log, now->database - before->database, now->folder - before->folder,
          now->other_file - before->other_file, now->syncfs - before->syncfs};
}

struct Round {
  double calls_per_s = 0, theme_median = 0, theme_p99 = 0, theme_max = 0;
  long imports = 0, writes = 0;
  Flushes flushes;
};

Round host_round(const fs::path& home, const std::string& binary, const Library& lib, double seconds) {
  TestHost host(home, binary);
  if (!host.up()) die("the test host did not start");
  Tally tally;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::thread importer([&] {
    const std::string args = fmt::format(R"({{"path":"{}"}})", lib.package.string());
    while (Clock::now() < until)
      if (host.ok("package_import", args)) ++tally.imports;
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) callers.emplace_back([&, i] { caller(host, lib, i, until, tally); });
  for (auto& t : callers) t.join();
  const double elapsed = seconds_since(start);
  importer.join();
  if (tally.failures) fmt::print(stderr, "  {} calls failed; the first: {}\n", tally.failures, tally.first_failure);
  return {static_cast<double>(tally.calls) / elapsed,
          percentile(tally.theme_get, 0.5),
          percentile(tally.theme_get, 0.99),
          percentile(tally.theme_get, 1.0),
          tally.imports,
          tally.writes,
          {}};
}

Round run_round(const fs::path& home, const std::string& binary, const Library& lib, double seconds) {
  const auto before = flushes_so_far();
  Round round = host_round(home, binary, lib, seconds);  // the host has ended: its flushes are all in
  round.flushes = since(before);
  return round;
}

// The yardstick: the cycle's statements straight through SQLite, 16 threads with a
// connection each, every write its own durable transaction.
double plain_round(const fs::path& db_file, const Library& lib, double seconds, int round) {
  std::atomic<long> calls{0};
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int who = 0; who < kCallers; ++who)
    threads.emplace_back([&, who] {
      sqlite3* c = nullptr;
      if (sqlite3_open_v2(db_file.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        die("plain: open");
      sqlite3_busy_timeout(c, 60000);  // sixteen writers on one file: a waiter may lose many times
      (void)db::exec(c, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
      auto run = [&](const char* sql, std::initializer_list<std::string> binds) {
        auto stmt = db::Statement::prepare(c, sql);
        if (!stmt) die(fmt::format("plain: {}", stmt.error().text()));
        int i = 1;
        for (const auto& b : binds) stmt->bind(i++, std::string_view(b));
        while (true) {
          auto row = stmt->step();
          if (!row) die(fmt::format("plain: {} in {}", row.error().text(), sql));
          if (!*row) break;
        }
      };
      // A write takes the write lock first, as the commands' transactions do: an autocommit
      // statement that reads before it writes may find its snapshot stale and fail busy.
      auto write = [&](const char* sql, std::initializer_list<std::string> binds) {
        run("BEGIN IMMEDIATE", {});
        run(sql, binds);
        run("COMMIT", {});
      };
      for (long n = 0; Clock::now() < until; ++n) {
        const std::string& client = lib.clients[(who * 13 + n) % lib.clients.size()];
        const std::string color = fmt::format("plain-{}-{}-{}", round, who, n),
                          asset = fmt::format("plain-a-{}-{}-{}", round, who, n);
        run("SELECT c.*, (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id) FROM clients c "
            "ORDER BY pinned DESC, updated_at DESC",
            {});
        run("SELECT * FROM clients WHERE id = ?1", {client});
        run("SELECT rowid FROM clients_fts WHERE clients_fts MATCH 'caller* client* 1*' LIMIT 40", {});
        run("SELECT * FROM colors WHERE group_id IN (SELECT id FROM color_groups WHERE client_id = ?1) ORDER BY sort",
            {client});
        write(
            "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort) "
            "SELECT ?1, id, 'Bench', '#123456', 18, 52, 86, 210, 65, 20, 99 FROM color_groups WHERE client_id = ?2 "
            "LIMIT 1",
            {color, client});
        write("UPDATE clients SET notes = ?2, updated_at = datetime('now') WHERE id = ?1", {client, color});
        run("SELECT * FROM assets WHERE client_id = ?1 ORDER BY kind, sort", {client});
        write(
            "INSERT INTO assets (id, client_id, kind, name, format, sha256, bytes, sort) "
            "VALUES (?1, ?2, 'icon', 'x', 'SVG', ?1, 40, 0)",
            {asset, client});
        write("DELETE FROM colors WHERE id = ?1", {color});
        calls += 9;  // the cycle without theme_get, which is no database work
      }
      sqlite3_close(c);
    });
  for (auto& t : threads) t.join();
  return static_cast<double>(calls) / seconds_since(start);
}

int callers(const fs::path& home, int rounds, double seconds, const std::string& other) {
  const std::string ours = std::string(VELMORA_BINARY_DIR) + "/tests/velmora-testhost";
  fmt::print("setting up the library in {} ...\n", home.string());
  const Library lib = set_up(home / "ours", ours);
  std::optional<Library> other_lib;
  if (!other.empty()) other_lib = set_up(home / "other", other);
  // The yardstick's copy: the library's file with its log folded in.
  const fs::path plain_db = home / "plain.db";
  {
    auto conn = db::open_library(library_dir(home / "ours"));
    if (!conn || !db::exec(*conn, "PRAGMA wal_checkpoint(TRUNCATE)")) die("checkpoint");
    sqlite3_close(*conn);
  }
  fs::copy_file(library_dir(home / "ours") / "library.db", plain_db);

  std::vector<double> cps, median, p99, max, plain, other_cps, other_p99;
  long imports = 0, other_imports = 0, writes = 0, other_writes = 0;
  Flushes flushes, other_flushes;
  for (int r = 0; r < rounds; ++r) {
    const Round o = run_round(home / "ours", ours, lib, seconds);
    cps.push_back(o.calls_per_s);
    median.push_back(o.theme_median);
    p99.push_back(o.theme_p99);
    max.push_back(o.theme_max);
    imports += o.imports;
    writes += o.writes;
    flushes += o.flushes;
    plain.push_back(plain_round(plain_db, lib, seconds, r));
    if (other_lib) {
      const Round t = run_round(home / "other", other, *other_lib, seconds);
      other_cps.push_back(t.calls_per_s);
      other_p99.push_back(t.theme_p99);
      other_imports += t.imports;
      other_writes += t.writes;
      other_flushes += t.flushes;
    }
  }
  fmt::print("{} callers and an import looping, {} rounds of {} s, min/median/max\n", kCallers, rounds, seconds);
  fmt::print("  calls per second                  {}\n", shown(spread(cps), 1, "calls/s"));
  fmt::print("  theme_get median                  {}\n", shown(spread(median), 1000, "ms"));
  fmt::print("  theme_get p99                     {}\n", shown(spread(p99), 1000, "ms"));
  fmt::print("  theme_get max                     {}\n", shown(spread(max), 1000, "ms"));
  fmt::print("  imports done                      {}\n", imports);
  fmt::print("  small writes answered ok          {}\n", writes);
  const bool counted = flushes_so_far().has_value();
  auto per_write = [](const Flushes& f, long answered) {
    const double w = static_cast<double>(std::max(answered, 1L));
    return fmt::format("{:.2f}: log {:.2f}, database {:.2f}, folders {:.2f}, files {:.2f}, syncfs {:.2f}",
                       static_cast<double>(f.all()) / w, static_cast<double>(f.log) / w,
                       static_cast<double>(f.database) / w, static_cast<double>(f.folder) / w,
                       static_cast<double>(f.other_file) / w, static_cast<double>(f.syncfs) / w);
  };
  if (counted) fmt::print("  disk flushes per small write ok   {}\n", per_write(flushes, writes));
  fmt::print("  plain SQLite, same statements     {}\n", shown(spread(plain), 1, "calls/s"));
  fmt::print("  ratio to plain SQLite             {:.3f}\n", spread(cps).median / spread(plain).median);
  if (other_lib) {
    fmt::print("  other test host calls per second  {}\n", shown(spread(other_cps), 1, "calls/s"));
    fmt::print("  other test host theme_get p99     {}\n", shown(spread(other_p99), 1000, "ms"));
    fmt::print("  other test host imports done      {}\n", other_imports);
    fmt::print("  other test host small writes ok   {}\n", other_writes);
    if (counted) fmt::print("  other host flushes per write ok   {}\n", per_write(other_flushes, other_writes));
    fmt::print("  ratio to the other test host      {:.3f}\n", spread(cps).median / spread(other_cps).median);
  }
  fmt::print("  theme_get p99 median {:.1f} ms (target <= 50)\n", spread(p99).median * 1000);
  return spread(p99).median <= 0.05 ? 0 : 3;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  if (argc == 4 || argc == 5)
    return callers(argv[1], std::stoi(argv[2]), std::stod(argv[3]), argc == 5 ? argv[4] : std::string());
  fmt::print(stderr, "usage: callers_bench HOME ROUNDS SECONDS [OTHER_TESTHOST]\n");
  return 2;
}
