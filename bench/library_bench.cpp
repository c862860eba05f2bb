// Library command latency against the sqlite3 command-line tool, and the library's start-up
// and size report through the test host.
//
//   library_bench generate HOME [CLIENTS ASSETS_PER_CLIENT FILES]
//       builds HOME/Velmora/Library/library.db, by default with 10,000 clients, 200,000
//       assets and 50,000 colours (5 per client), in one transaction; with FILES, that many
//       small content files too, which the first asset rows name by their digests
//   library_bench run HOME
//       times search_global and clients_list against the `sqlite3` tool on the same file
//   library_bench startup SMALL LARGE ROUNDS
//       starts the test host on each library in turn and times it from the start of the
//       process to its first answered command (client_get of the first client)
//   library_bench info HOME ROUNDS
//       times library_info through the test host against `sqlite3` running its two counts
//       plus `du -sb` of the library folder, and a search issued while library_info runs
//
// The search is held to the statements it ran: they are captured from our own run with
// SQLite's statement trace and written out with their bound values expanded, so the tool
// runs exactly the statements, limits and rooms that the command ran. The client list is
// held to the fastest of a few single statements that yield its rows (every client with
// every field, its asset count and its tags), however the command gets them; the tool's
// run of the command's own statements is printed beside it. The tool's process start,
// schema load and first (cold) pass are taken out by timing a baseline script that stops
// after one pass. Ratios are our median time over the tool's; the run fails when the
// median ratio of the search queries, or the client list's ratio, exceeds 1.2.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/args.h"
#include "commands/table.h"
#include "commands/text.h"
#include "db/app_state.h"
#include "db/database.h"
#include "db/statement.h"
#include "json/json.h"
#include "model/identity.h"
#include "platform/paths.h"
#include "platform/system_tools.h"
#include "shell/shell.h"
#include "storage/storage.h"
#include "support/doubles.h"
#include "testhost.h"

extern char** environ;

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 10000;
constexpr int kAssetsPerClient = 20;
constexpr int kColorsPerClient = 5;

constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;\nPRAGMA synchronous  = NORMAL;\nPRAGMA foreign_keys = ON;\n"
    "PRAGMA temp_store   = MEMORY;\nPRAGMA mmap_size    = 268435456;\n";

fs::path library_dir(const fs::path& home) { return home / "Velmora" / "Library"; }

// ---- generation -------------------------------------------------------------------------

const char* kFirst[] = {"Nord",   "Sonnen", "Berg", "Müller", "Blau",  "Stern", "Acme",  "Falken",
                        "Linden", "Kraft",  "Öko",  "Weiß",   "Atlas", "Nova",  "Pixel", "Vertex"};
const char* kSecond[] = {"Studio", "Werke", "GmbH", "Labs", "Design", "Bäckerei", "Verlag", "Media", "Foods", "Bau"};
const char* kCategories[] = {"Food", "Tech", "Mode", "Handwerk", "Kultur", nullptr};
const char* kAssetWords[] = {"logo",  "wordmark", "signet", "icon",   "sans",
                             "serif", "mono",     "badge",  "emblem", "pattern"};
const char* kVariants[] = {"primary", "dark", "light", "mono", "color"};
const char* kKinds[] = {"logo", "font", "icon"};
const char* kExts[] = {"svg", "otf", "png", "pdf", "ttf"};
const char* kColorNames[] = {"Ocean Blue",  "Deep Red",   "Forest Green", "Sun Yellow", "Stone Grey",
                             "Night Black", "Snow White", "Berry",        "Sand",       "Mint"};

bool check(Result<void> r, const char* what) {
  if (!r) fmt::print(stderr, "{}: {}\n", what, r.error().text());
  return bool(r);
}

struct Size {
  int clients = kClients;
  int assets_per_client = kAssetsPerClient;
  int files = 0;
};

// File k of the content store: a few bytes of its own.
std::string file_bytes(int k) { return fmt::format("velmora bench content file {}\n", k); }

// Writes the content files on a few threads; answers false when one cannot be written.
bool write_content_files(const fs::path& library, int files) {
  for (int d = 0; d < 256; ++d) fs::create_directories(library / "content" / fmt::format("{:02x}", d));
  std::atomic<bool> ok{true};
  std::vector<std::thread> writers;
  constexpr int kWriters = 4;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      for (int k = w; k < files && ok; k += kWriters) {
        std::string bytes = file_bytes(k);
        fs::path p = storage::content_path(library, storage::sha256_hex(bytes.data(), bytes.size()));
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ok = false;
        if (fd >= 0) ::close(fd);
      }
    });
  for (auto& t : writers) t.join();
  return ok;
}

int generate(const fs::path& home, const Size& size) {
  fs::create_directories(library_dir(home));
  std::thread files;
  std::atomic<bool> files_ok{true};
  if (size.files > 0) files = std::thread([&] { files_ok = write_content_files(library_dir(home), size.files); });
  auto conn = db::open_library(library_dir(home));
  if (!conn) {
    fmt::print(stderr, "{}\n", conn.error().text());
    return 1;
  }
  sqlite3* c = *conn;
  std::mt19937_64 rng(20240611);
  if (!check(db::exec(c, "BEGIN"), "begin")) return 1;
  auto client = *db::Statement::prepare(
      c,
      "INSERT INTO clients(id,name,short_name,slug,category,notes,pinned,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  auto tag = *db::Statement::prepare(c, "INSERT INTO client_tags(client_id,tag) VALUES(?1,?2)");
  auto asset = *db::Statement::prepare(
      c, "INSERT INTO assets(id,client_id,kind,name,format,sha256,bytes,sort) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  auto group =
      *db::Statement::prepare(c, "INSERT INTO color_groups(id,client_id,name,kind) VALUES(?1,?2,'Custom','custom')");
  auto color =
      *db::Statement::prepare(c,
                              "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l,sort) "
                              "VALUES(?1,?2,?3,?4,?5,?6,?7,0,0,0,?8)");
  for (int i = 0; i < size.clients; ++i) {
    std::string id = fmt::format("C{:08d}", i);
    std::string name = fmt::format("{} {} {}", kFirst[i % 16], kSecond[(i / 16) % 10], i);
    const char* category = kCategories[i % 6];
    client.bind(1, std::string_view(id)).bind(2, std::string_view(name));
    client.bind(3, std::string_view(fmt::format("{}{}{}", kFirst[i % 16][0], kSecond[(i / 16) % 10][0], i)));
    client.bind(4, std::string_view(commands::slugify(name)));
    category ? client.bind(5, category) : client.bind_null(5);
    i % 7 == 0 ? client.bind(6, "Kunde seit 2019, Hausschrift beachten") : client.bind_null(6);
    client.bind(7, i % 50 == 0);
    client.bind(8, std::string_view(fmt::format("2024-{:02d}-{:02d} 12:00:00", 1 + i % 12, 1 + i % 28)));
    if (!check(client.run(), "client") || !check(client.reset(), "reset")) return 1;
    if (i % 3 == 0)
      for (const char* t : {"print", "web"}) {
        tag.bind(1, std::string_view(id)).bind(2, t);
        if (!check(tag.run(), "tag") || !check(tag.reset(), "reset")) return 1;
      }
    for (int j = 0; j < size.assets_per_client; ++j) {
      int k = i * size.assets_per_client + j;
      const char* ext = kExts[k % 5];
      std::string aname = fmt::format("{}-{}-{}.{}", kAssetWords[k % 10], kVariants[(k / 10) % 5], j, ext);
      std::string format = ext;
      for (char& ch : format) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      asset.bind(1, std::string_view(fmt::format("A{:09d}", k))).bind(2, std::string_view(id));
      asset.bind(3, kKinds[j % 3]).bind(4, std::string_view(aname)).bind(5, std::string_view(format));
      if (k < size.files) {
        std::string bytes = file_bytes(k);
        asset.bind(6, std::string_view(storage::sha256_hex(bytes.data(), bytes.size())));
        asset.bind(7, static_cast<int64_t>(bytes.size()));
      } else {
        asset.bind(6, std::string_view(fmt::format("{:016x}{:016x}{:016x}{:016x}", rng(), rng(), rng(), rng())));
        asset.bind(7, static_cast<int64_t>(rng() % 2000000));
      }
      asset.bind(8, j / 3);
      if (!check(asset.run(), "asset") || !check(asset.reset(), "reset")) return 1;
    }
    std::string gid = fmt::format("G{:08d}", i);
    group.bind(1, std::string_view(gid)).bind(2, std::string_view(id));
    if (!check(group.run(), "group") || !check(group.reset(), "reset")) return 1;
    for (int j = 0; j < kColorsPerClient; ++j) {
      int k = i * kColorsPerClient + j;
      uint32_t rgb = static_cast<uint32_t>(rng() & 0xFFFFFF);
      color.bind(1, std::string_view(fmt::format("K{:09d}", k))).bind(2, std::string_view(gid));
      color.bind(3, std::string_view(fmt::format("{} {}", kColorNames[k % 10], k)));
      color.bind(4, std::string_view(fmt::format("#{:06X}", rgb)));
      color.bind(5, static_cast<int64_t>(rgb >> 16)).bind(6, static_cast<int64_t>((rgb >> 8) & 255));
      color.bind(7, static_cast<int64_t>(rgb & 255)).bind(8, j);
      if (!check(color.run(), "color") || !check(color.reset(), "reset")) return 1;
    }
  }
  if (!check(db::exec(c, "COMMIT"), "commit")) return 1;
  if (!check(db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint")) return 1;
  sqlite3_close(c);
  if (files.joinable()) files.join();
  if (!files_ok) {
    fmt::print(stderr, "generate: a content file could not be written\n");
    return 1;
  }
  return 0;
}

// ---- timing -----------------------------------------------------------------------------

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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `sqlite3 -batch DB < script > /dev/null` and returns the wall time in seconds.
double time_tool(const fs::path& db_file, const fs::path& script) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string db = db_file.string();
  char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), const_cast<char*>("-bail"), db.data(),
                  nullptr};
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv, environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

struct Bench {
  fs::path home;
  platform::SystemPaths paths;
  testing::RecordingTools tools;
  NullShell shell;
  std::unique_ptr<AppState> state;
  fs::path work;

  std::optional<commands::Context> ctx;

  bool open() {
    setenv("HOME", home.c_str(), 1);
    auto conn = db::open_library(library_dir(home));
    if (!conn) {
      fmt::print(stderr, "{}\n", conn.error().text());
      return false;
    }
    state = std::make_unique<AppState>(*conn);
    ctx.emplace(commands::Context{paths, tools, shell, *state});
    work = home / "bench-scripts";
    fs::create_directories(work);
    return true;
  }

  // One command call; false on an error answer.
  bool call(const char* cmd, const json::Value& args) {
    auto r = commands::find_command(cmd)->handler(*ctx, commands::Args(cmd, args));
    if (!r) {
      fmt::print(stderr, "{}: {}\n", cmd, r.error().text());
      return false;
    }
    return true;
  }

  static int on_statement(unsigned, void* out, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql) {
      auto& text = *static_cast<std::string*>(out);
      text += sql;
      text += ";\n";
      sqlite3_free(sql);
    }
    return 0;
  }

  // The statements one call runs, with their bound values written in.
  std::string capture(const char* cmd, const json::Value& args) {
    std::string sql;
    {
      auto g = state->db.lock();
      sqlite3_trace_v2(**g, SQLITE_TRACE_STMT, &Bench::on_statement, &sql);
    }
    call(cmd, args);
    auto g = state->db.lock();
    sqlite3_trace_v2(**g, 0, nullptr, nullptr);
    return sql;
  }

  struct Timing {
    double ours;
    std::vector<double> tool;  // one per SQL block, in the order given
  };

  // Median seconds per call for the command and per run of each SQL block by the tool.
  // Each round repeats the call often enough to last about `batch` seconds, and runs every
  // block as often in one tool process; rounds interleave ours and the tool's.
  std::optional<Timing> measure(const std::string& label, const char* cmd, const json::Value& args,
                                const std::vector<std::string>& blocks, double batch, int rounds) {
    for (const auto& block : blocks)
      if (block.empty()) return std::nullopt;
    auto start = Clock::now();
    call(cmd, args);
    double once = std::chrono::duration<double>(Clock::now() - start).count();
    const int reps = std::clamp(static_cast<int>(batch / std::max(once, 1e-7)), 3, 500);
    std::vector<std::pair<fs::path, fs::path>> scripts;
    for (size_t k = 0; k < blocks.size(); ++k) {
      fs::path base = work / fmt::format("{}-{}.base.sql", label, k),
               full = work / fmt::format("{}-{}.full.sql", label, k);
      std::ofstream b(base), f(full);
      b << kPragmas << blocks[k];
      f << kPragmas << blocks[k];
      for (int i = 0; i < reps; ++i) f << blocks[k];
      scripts.emplace_back(base, full);
    }
    const fs::path db_file = library_dir(home) / "library.db";
    std::vector<double> ours;
    std::vector<std::vector<double>> tool_full(blocks.size()), tool_base(blocks.size());
    for (int round = 0; round < rounds; ++round) {
      call(cmd, args);  // warm, as the tool's first pass is
      start = Clock::now();
      for (int i = 0; i < reps; ++i)
        if (!call(cmd, args)) return std::nullopt;
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count() / reps);
      for (size_t k = 0; k < blocks.size(); ++k) {
        double b = time_tool(db_file, scripts[k].first), f = time_tool(db_file, scripts[k].second);
        if (b < 0 || f < 0) {
          fmt::print(stderr, "sqlite3 failed on {}\n", scripts[k].second.string());
          return std::nullopt;
        }
        tool_base[k].push_back(b);
        tool_full[k].push_back(f);
      }
    }
    Timing t{median(ours), {}};
    for (size_t k = 0; k < blocks.size(); ++k) t.tool.push_back((median(tool_full[k]) - median(tool_base[k])) / reps);
    return t;
  }

  // The number of rows a statement yields on our connection; -1 when it fails.
  int64_t rows(const std::string& sql) {
    auto g = state->db.lock();
    auto stmt = db::Statement::prepare(**g, sql);
    if (!stmt) return -1;
    int64_t n = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return -1;
      if (!*row) return n;
      ++n;
    }
  }
};

// Single statements that yield what clients_list answers: one row per client, in the
// list's order, with every field, the asset count and the client's tags in their order.
// The list is held to the fastest of them.
const char* kClientListStatements[] = {
    // the list's own statement with the tags as a correlated aggregate
    "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at,\n"
    "       updated_at, (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id),\n"
    "       (SELECT json_group_array(tag) FROM (SELECT tag FROM client_tags t WHERE t.client_id = c.id\n"
    "                                           ORDER BY tag))\n"
    "  FROM clients c ORDER BY pinned DESC, updated_at DESC;\n",
    // the same with the tags as plain text
    "SELECT id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at,\n"
    "       updated_at, (SELECT COUNT(*) FROM assets a WHERE a.client_id = c.id),\n"
    "       (SELECT group_concat(tag, ',') FROM client_tags t WHERE t.client_id = c.id)\n"
    "  FROM clients c ORDER BY pinned DESC, updated_at DESC;\n",
    // counts and tags grouped once, then joined
    "SELECT c.id, name, short_name, slug, category, status, brand_color, favorite, pinned, notes, created_at,\n"
    "       updated_at, coalesce(n.n, 0), t.tags\n"
    "  FROM clients c\n"
    "  LEFT JOIN (SELECT client_id, COUNT(*) AS n FROM assets GROUP BY client_id) n ON n.client_id = c.id\n"
    "  LEFT JOIN (SELECT client_id, group_concat(tag, ',') AS tags FROM client_tags GROUP BY client_id) t\n"
    "         ON t.client_id = c.id\n"
    " ORDER BY pinned DESC, updated_at DESC;\n",
};

int run(const fs::path& home) {
  Bench b{home};
  if (!b.open()) return 1;

  const char* queries[] = {"nord", "müller",    "studio", "logo primary",  "sans", "blue",
                           "#1A",  "acme labs", "zzz",    "berg werke 12", "grey", "ber"};
  fmt::print("search_global (limit 40), seconds per call, median of rounds\n");
  fmt::print("{:<16} {:>8} {:>12} {:>12} {:>7}\n", "query", "hits", "velmora", "sqlite3", "ratio");
  std::vector<double> ratios;
  for (const char* q : queries) {
    json::Value args = {{"q", q}, {"limit", 40}};
    auto hits =
        json::parse(*commands::find_command("search_global")->handler(*b.ctx, commands::Args("search_global", args)));
    auto t = b.measure(fmt::format("search-{}", ratios.size()), "search_global", args,
                       {b.capture("search_global", args)}, 0.1, 15);
    if (!t) return 1;
    double ratio = t->ours / t->tool[0];
    ratios.push_back(ratio);
    fmt::print("{:<16} {:>8} {:>12.6f} {:>12.6f} {:>7.3f}\n", q, hits->size(), t->ours, t->tool[0], ratio);
  }
  const double search_ratio = median(ratios);
  fmt::print("search_global median ratio: {:.3f} (target <= 1.2)\n\n", search_ratio);

  // The list against the best single statement that yields its rows, and, for reference,
  // against the tool running the statements the command itself ran.
  std::vector<std::string> blocks = {b.capture("clients_list", json::Value::object())};
  for (const char* sql : kClientListStatements) {
    if (b.rows(sql) != kClients) {
      fmt::print(stderr, "a reference statement yields the wrong rows:\n{}\n", sql);
      return 1;
    }
    blocks.emplace_back(sql);
  }
  auto t = b.measure("clients-list", "clients_list", json::Value::object(), blocks, 0.3, 11);
  if (!t) return 1;
  fmt::print("clients_list on {} clients, seconds per call, median of rounds\n", kClients);
  fmt::print("  {:<40} {:.4f}\n", "velmora clients_list", t->ours);
  fmt::print("  {:<40} {:.4f}  (ratio {:.3f})\n", "sqlite3, the command's own statements", t->tool[0],
             t->ours / t->tool[0]);
  double best = t->tool[1];
  for (size_t k = 1; k < t->tool.size(); ++k) {
    fmt::print("  {:<40} {:.4f}\n", fmt::format("sqlite3, single statement {}", k), t->tool[k]);
    best = std::min(best, t->tool[k]);
  }
  const double list_ratio = t->ours / best;
  fmt::print("clients_list ratio to the best single statement: {:.3f} (target <= 1.2)\n\n", list_ratio);

  bool ok = search_ratio <= 1.2 && list_ratio <= 1.2;
  fmt::print("{}\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}

// ---- through the test host ----------------------------------------------------------------

// Seconds from the start of the host's process to the answer of client_get on the first
// client: set-up, the database opened and one statement answered.
std::optional<double> time_startup(const fs::path& home) {
  TestHost host(home);
  if (!host.up()) return std::nullopt;
  if (!host.ok("client_get", R"({"id":"C00000000"})")) return std::nullopt;
  return seconds_since(host.started());
}

int startup(const fs::path& small, const fs::path& large, int rounds) {
  std::vector<double> s, l;
  for (int i = 0; i < rounds; ++i) {
    auto a = time_startup(small), b = time_startup(large);
    if (!a || !b) return 1;
    s.push_back(*a);
    l.push_back(*b);
  }
  const Spread ss = spread(s), ls = spread(l);
  fmt::print("start-up to the first answered command, {} rounds, min/median/max\n", rounds);
  fmt::print("  {:<40} {}\n", small.filename().string(), shown(ss));
  fmt::print("  {:<40} {}\n", large.filename().string(), shown(ls));
  const double ratio = ls.median / ss.median;
  fmt::print("  large library: median {:.3f} s (target <= 1), {:.3f} x the small one (target <= 1.5)\n", ls.median,
             ratio);
  return ls.median <= 1.0 && ratio <= 1.5 ? 0 : 3;
}

int info(const fs::path& home, int rounds) {
  const fs::path library = library_dir(home);
  const std::string tool =
      fmt::format("sqlite3 '{}' 'SELECT COUNT(*) FROM clients; SELECT COUNT(*) FROM assets;' && du -sb '{}'",
                  (library / "library.db").string(), library.string());
  TestHost host(home);
  if (!host.up()) return 1;
  // A query whose hits fill the page at once, as a typed name does.
  const std::string search = R"({"q":"vertex","limit":40})";
  // Warm both sides once.
  if (!host.ok("library_info") || time_shell(tool) < 0) return 1;
  auto t = Clock::now();

  std::vector<double> alone;
  for (int i = 0; i < 3 * rounds; ++i) {
    t = Clock::now();
    if (!host.ok("search_global", search)) return 1;
    alone.push_back(seconds_since(t));
  }
  std::vector<double> ours, plain, during;
  for (int i = 0; i < rounds; ++i) {
    t = Clock::now();
    if (!host.ok("library_info")) return 1;
    ours.push_back(seconds_since(t));
    plain.push_back(time_shell(tool));
    if (plain.back() < 0) return 1;
  }
  // A search issued while library_info walks the library, at a different point of the walk
  // each round.
  const double walk = spread(ours).median;
  int still_running = 0;
  for (int i = 0; i < rounds; ++i) {
    std::atomic<bool> info_done{false};
    std::thread walker([&] {
      host.invoke("library_info");
      info_done = true;
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(walk * (0.1 + 0.6 * i / std::max(1, rounds - 1))));
    t = Clock::now();
    bool answered = host.ok("search_global", search).has_value();
    during.push_back(seconds_since(t));
    still_running += !info_done;
    walker.join();
    if (!answered) return 1;
  }
  const Spread o = spread(ours), p = spread(plain), d = spread(during), a = spread(alone);
  fmt::print("library_info through the test host, {} rounds, min/median/max\n", rounds);
  fmt::print("  velmora library_info                     {}\n", shown(o));
  fmt::print("  sqlite3 counts + du -sb                  {}\n", shown(p));
  const double ratio = o.median / p.median;
  fmt::print("  ratio: {:.3f} (target <= 1.2)\n", ratio);
  fmt::print("search_global alone                        {}\n", shown(a, 1000, "ms"));
  fmt::print("search_global while library_info runs      {}  ({} of {} answered before library_info)\n",
             shown(d, 1000, "ms"), still_running, rounds);
  fmt::print("  longest: {:.1f} ms (target <= 50)\n", d.max * 1000);
  return ratio <= 1.2 && d.max <= 0.05 ? 0 : 3;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 3) return generate(argv[2], {});
  if (mode == "generate" && argc == 6)
    return generate(argv[2], {std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5])});
  if (mode == "run" && argc == 3) return run(argv[2]);
  if (mode == "startup" && argc == 5) return startup(argv[2], argv[3], std::stoi(argv[4]));
  if (mode == "info" && argc == 4) return info(argv[2], std::stoi(argv[3]));
  fmt::print(stderr,
             "usage: library_bench generate HOME [CLIENTS ASSETS_PER_CLIENT FILES] | run HOME |\n"
             "       startup SMALL_HOME LARGE_HOME ROUNDS | info HOME ROUNDS\n");
  return 2;
}
