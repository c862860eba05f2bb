// Command dispatch and argument reading, through the same path the shell uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "account/account.h"
#include "commands/args.h"
#include "commands/table.h"
#include "json/json.h"
#include "support/stderr_file.h"
#include "support/test_support.h"
#include "updater/updater.h"

namespace velmora {
namespace {

using testing::TestApp;

// Putting every name into a set and getting 29 back shows that no two entries share a name.
TEST(Dispatch, TableHasTheTwentyNineNamesOnce) {
  auto table = commands::command_table();
  EXPECT_EQ(table.size(), 29u);
  std::set<std::string_view> names;
  for (const auto& c : table) names.insert(c.name);
  EXPECT_EQ(names.size(), 29u);
}

// Lookup is exact: a different case, a hyphen for the underscore, an empty name and a trailing
// space all fail. The error quotes the name as it was given.
TEST(Dispatch, UnknownNamesAndOtherCasesAreNotFound) {
  TestApp t;
  for (const char* name : {"Clients_list", "THEME_GET", "theme-get", "", "theme_get "}) {
    auto r = t.invoke(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), std::string("Command ") + name + " not found");
  }
}

// Each error names the key and the command before the cause. get needs the key present and
// non-null. get_opt treats null and absence alike as a successful empty optional, but still
// refuses a wrong type or a number outside the u32 range.
TEST(Arguments, MissingWrongTypeAndNull) {
  auto object = *json::parse(R"({"limit":null,"clientId":5,"q":"x","n":-1})");
  commands::Args args("colors_for_client", object);
  EXPECT_EQ(args.get<std::string>("missing").error().text(),
            "invalid args `missing` for command `colors_for_client`: command colors_for_client missing required key "
            "missing");
  EXPECT_EQ(args.get<std::string>("clientId").error().text(),
            "invalid args `clientId` for command `colors_for_client`: invalid type: integer `5`, expected a string");
  auto limit = args.get_opt<uint32_t>("limit");
  ASSERT_TRUE(limit);
  EXPECT_FALSE(*limit);
  EXPECT_FALSE(*args.get_opt<uint32_t>("absent"));
  EXPECT_EQ(args.get_opt<uint32_t>("n").error().text(),
            "invalid args `n` for command `colors_for_client`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(args.get_opt<uint32_t>("q").error().text(),
            "invalid args `q` for command `colors_for_client`: invalid type: string \"x\", expected u32");
  // A null required key is a type error, not a missing one.
  EXPECT_EQ(args.get<std::string>("limit").error().text(),
            "invalid args `limit` for command `colors_for_client`: invalid type: null, expected a string");
}

// An object argument that fails to read gets the same prefix, with the missing field of the nested
// object as the cause.
TEST(Arguments, PayloadErrorsAreWrapped) {
  auto object = *json::parse(R"({"payload":{"short_name":"AC"}})");
  commands::Args args("client_create", object);
  EXPECT_EQ(args.get<commands::CreateClient>("payload").error().text(),
            "invalid args `payload` for command `client_create`: missing field `name`");
}

// Every argument is checked before anything is written, so a bad accent leaves no preferences
// file. A null theme is then left out of the file that the accepted accent writes.
TEST(Dispatch, ThemeSetRefusesAWrongTypeAndChangesNothing) {
  TestApp t;
  auto r = t.invoke("theme_set", R"({"theme":"dark","accent":3})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid args `accent` for command `theme_set`: invalid type: integer `3`, expected a string");
  EXPECT_FALSE(std::filesystem::exists(t.library() / "prefs.json"));
  EXPECT_EQ(*t.invoke("theme_set", R"({"theme":null,"accent":"indigo"})"), "null");
  EXPECT_EQ(testing::read_file(t.library() / "prefs.json"), "{\n  \"accent\": \"indigo\"\n}");
}

// Throwing while holding the database guard poisons it. Commands that need the library then fail
// with the poison text, while theme_get still answers with its defaults.
TEST(Dispatch, APoisonedLockStopsDatabaseWorkButNotPreferences) {
  TestApp t;
  try {
    auto g = t.app().state()->db.lock();
    throw std::runtime_error("task failed");
  } catch (const std::exception&) {
  }
  auto g = t.app().state()->db.lock();
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().text(), "poisoned lock: another task failed inside");
  for (const char* cmd : {"clients_list", "library_info"}) {
    auto r = t.invoke(cmd);
    ASSERT_FALSE(r) << cmd;
    EXPECT_EQ(r.error().text(), "poisoned lock: another task failed inside") << cmd;
  }
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"lavender","theme":"auto"})");
}

// Every library worker parked on the lock (twice as many library commands as workers) holds
// up no free command: each answers while the lock is still held, and the parked ones answer
// once it is let go.
TEST(Dispatch, FreeCommandsAnswerWhileEveryLibraryWorkerWaitsOnTheLock) {
  TestApp t;
  auto held = t.app().state()->db.lock();
  ASSERT_TRUE(held);
  // Dispatches through the same entry point the shell uses. The callback owns a shared promise, so
  // the promise stays alive when a worker answers after start has returned.
  const auto start = [&](const std::string& cmd) {
    auto promise = std::make_shared<std::promise<Result<std::string>>>();
    auto future = promise->get_future();
    EXPECT_TRUE(app::dispatch_command(
        t.app(), {cmd, "{}", [promise](Result<std::string> r) { promise->set_value(std::move(r)); }}));
    return future;
  };
  std::vector<std::future<Result<std::string>>> parked;
  // Twice the pool size, so every worker is blocked on the held lock and more library commands
  // queue behind them.
  for (size_t i = 0; i < 2 * t.app().pool().size(); ++i) parked.push_back(start("clients_list"));

  EXPECT_EQ(*start("theme_get").get(), R"({"accent":"lavender","theme":"auto"})");
  std::vector<std::pair<std::string, std::future<Result<std::string>>>> free;
  // Every command in the free lane is sent while the lock is still held; one 30-second deadline
  // bounds the wait for all of them together.
  for (const auto& c : commands::command_table())
    if (c.lane == commands::Lane::free) free.emplace_back(c.name, start(std::string(c.name)));
  std::vector<std::string> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (auto& [name, answer] : free)
    if (answer.wait_until(deadline) == std::future_status::ready) answered.push_back(name);
  // Fourteen answers means every free-lane command answered despite the parked workers.
  EXPECT_EQ(answered.size(), 14u) << ::testing::PrintToString(answered);
  for (auto& f : parked) EXPECT_NE(f.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  { auto release = std::move(*held); }
  // Once the lock is released, each parked clients_list answers with an empty list, since the
  // library has no clients.
  for (auto& f : parked) EXPECT_EQ(*f.get(), "[]");
}

// A task's exception becomes one stderr line: what() for a std::exception, and `unknown exception`
// for anything else. The single worker still runs the third task afterwards, and the posting order
// fixes the order of the two lines.
TEST(WorkerPool, ATaskThatThrowsIsWrittenDownAndTheWorkersGoOn) {
  testing::StderrFile err;
  app::WorkerPool pool(1);
  pool.post([] { throw std::runtime_error("out of cheese"); });
  pool.post([] { throw 42; });
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(err.text(), "[worker] task failed: out of cheese\n[worker] task failed: unknown exception\n");
}

// The background tasks as set-up starts them (the account check and the silent update check)
// and as the menu starts one (the interactive check), each meeting a seam that throws: each
// escape is one line, and the workers go on.
TEST(WorkerPool, BackgroundTasksThatThrowAreOneLineEach) {
  // Only version() throws; the rest of the shell does nothing, so both update checks fail at that
  // call.
  struct ThrowingShell final : shell::Shell {
    void emit(std::string_view, std::string) override {}
    void message(std::string_view, std::string_view, shell::MessageKind) override {}
    bool ask(std::string_view, std::string_view) override { return false; }
    void open_url(std::string_view) override {}
    std::filesystem::path resource_dir() const override { return {}; }
    std::string version() const override { throw std::runtime_error("no version"); }
    void restart() override {}
  } shell;
  struct ThrowingKeychain final : platform::Keychain {
    Result<std::optional<std::string>> read() override { throw std::runtime_error("keychain gone"); }
    Result<void> store(std::string_view) override { throw std::runtime_error("keychain gone"); }
    Result<void> remove() override { throw std::runtime_error("keychain gone"); }
  } keychain;
  testing::TempDir home;
  testing::TestPaths paths;
  // Points HOME at a temporary folder that holds an account file naming a server. The old value is
  // put back after the pool is gone.
  std::string old = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  testing::write_file(home.path() / "Velmora" / "Library" / "account.json", R"({"server":"https://velmora.test"})");
  testing::RecordingTools tools;
  const net::Settings settings = net::Settings::built_in();

  testing::StderrFile err;
  {
    app::WorkerPool pool(1);
    const updater::Env uenv{shell, settings, &pool.io()};
    // Starts the silent check on the pool's io with no delay. It and the interactive check each
    // reach the throwing version(), which gives the two `no version` lines.
    updater::check_silent(pool.io(), uenv, std::chrono::milliseconds(0));
    pool.post([uenv] { updater::check_interactive(uenv); });
    pool.post([aenv = account::Env{paths, &keychain, tools, settings}] { account::refresh(aenv); });
    std::promise<void> ran;
    pool.post([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto lines_written = [&] { return std::ranges::count(err.text(), '\n'); };
    // Waits up to five seconds for all three lines, since the silent check's line need not be
    // written by the time the last posted task has run.
    for (int i = 0; i < 500 && lines_written() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setenv("HOME", old.c_str(), 1);
  // The timer of the silent check may fire before or after the posted tasks.
  std::vector<std::string> lines;
  std::istringstream in(err.text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Sorting makes the comparison independent of order, while still requiring each line the
  // expected number of times.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"[worker] task failed: keychain gone", "[worker] task failed: no version",
                                             "[worker] task failed: no version"}));
}

// A file where the Velmora folder should be makes creating the library folder fail. Setup then
// stops, reports that step in one line and leaves the app without state.
TEST(Setup, AFailedStepEndsStartUpWithItsMessage) {
  testing::TempDir home;
  testing::write_file(home.path() / "Velmora", "a file where the folder should be");
  std::string old = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  platform::SystemPaths paths;
  testing::RecordingTools tools;
  testing::FakeShell shell;
  app::App a(paths, tools, shell, 1);
  auto r = app::setup(a);
  // HOME is put back before the assertions, because a failing ASSERT returns from the test early.
  setenv("HOME", old.c_str(), 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(app::setup_failure_line(r.error()), "Failed to setup app: error encountered during setup hook: creating " +
                                                    (home.path() / "Velmora" / "Library").string());
  EXPECT_EQ(a.state(), nullptr);
}

}  // namespace
}  // namespace velmora
