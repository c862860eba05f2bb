// Two instances of the real core, each a process of its own, on one library: a second one
// that starts while the first imports and adds leaves the first one's writes alone, both
// instances' writes all land, and what a killed instance left goes at the next start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "json/json.h"
#include "storage/instance.h"
#include "storage/storage.h"
#include "support/host_process.h"
#include "support/packages.h"
#include "support/test_support.h"
#include "support/zip_helpers.h"

namespace velmora::testing {
namespace {

// Runs two host processes on one HOME to check that instances sharing a library leave each other's
// writes intact, and that a killed instance's temporary folders are removed by the next start. The
// helpers build a package whose one logo member holds kMemberSize (256 MiB) of zeros, so its
// import keeps writing long enough to be overlapped; random source files that differ per call; and
// JSON arguments for client_create and asset_create_from_file. checked_assets reads a client's
// asset rows back through a host and rehashes each stored file, giving "sha256 size" lines
// comparable with digest_line of the sources. store_writing is polled so that the second start, or
// the kill, happens while that import is still writing.
constexpr uint64_t kMemberSize = uint64_t{256} << 20;

// A package whose one logo is a large member of zeros: small on disk, long to store.
fs::path large_member_package(const fs::path& dir) {
  json::Value logos = {
      {"logos", {{{"id", "a-large"}, {"name", "Large"}, {"format", "BIN"}, {"file", "assets/large.bin"}}}}};
  json::Value client = {{"id", "c-large"}, {"name", "Large"}, {"shortName", "LG"}, {"slug", "large"}};
  fs::path pkg = dir / "large.velmora";
  write_file(
      pkg, raw_zip({deflated_member("client.json", bytes_of(text(client))),
                    deflated_member("logos.json", bytes_of(text(logos))), zero_member("assets/large.bin", kMemberSize),
                    deflated_member("manifest.json", bytes_of(text(manifest_for({}))))}));
  return pkg;
}

// A file of `size` bytes that no other call makes.
fs::path unique_file(const fs::path& dir, const std::string& name, size_t size) {
  // A shared atomic counter gives each call its own seed, so files made on different threads still
  // get distinct bytes and distinct digests.
  static std::atomic<uint64_t> seed{1};
  std::mt19937_64 rng(seed++);
  std::string bytes(size, '\0');
  // Writes 8 random bytes per step; when size is no multiple of 8 the last size % 8 bytes stay
  // zero, but the sizes used here, 1 MiB and 8 MiB, are multiples, so every byte is random.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    uint64_t v = rng();
    std::memcpy(&bytes[i], &v, 8);
  }
  write_file(dir / name, bytes);
  return dir / name;
}

json::Value answer_of(const std::string& body) {
  auto v = json::parse(body);
  // An unparsable body yields a default-constructed Value rather than an error.
  return v ? *v : json::Value();
}

std::string add_args(const std::string& client, const fs::path& source) {
  return json::compact(json::Value{{"payload", {{"client_id", client}, {"kind", "logo"}, {"source_path", source}}}});
}

std::string create_client(const HostProcess& host, const std::string& name) {
  // short_name is the first two characters of the name, for example "Er" for "Erste".
  json::Value args = {{"payload", {{"name", name}, {"short_name", name.substr(0, 2)}}}};
  auto v = answer_of(host.invoke("client_create", json::compact(args)));
  EXPECT_TRUE(v.contains("ok")) << v.dump();
  // On failure the expectation above is recorded and an empty id is returned.
  return v.contains("ok") ? v["ok"].get<std::string>() : std::string();
}

// Every asset row of the client answered by the host, with its stored file holding bytes
// whose digest is the row's: "sha256 bytes" per row, sorted.
std::multiset<std::string> checked_assets(const HostProcess& host, const fs::path& library, const std::string& client) {
  std::multiset<std::string> out;
  auto v = answer_of(host.invoke("assets_for_client", json::compact(json::Value{{"clientId", client}})));
  EXPECT_TRUE(v.contains("ok")) << v.dump();
  // Without an ok list there are no rows to check, and the empty set then mismatches any expected
  // one.
  if (!v.contains("ok")) return out;
  for (const auto& a : v["ok"]) {
    const std::string sha = a["sha256"];
    const fs::path stored = storage::content_path(library, sha);
    EXPECT_TRUE(fs::is_regular_file(stored)) << sha;
    // Files of 64 MiB or more are only checked to exist, since read_file would pull the whole file
    // into memory; the 256 MiB large member is one of them.
    if (fs::is_regular_file(stored) && fs::file_size(stored) < (64u << 20)) {
      std::string bytes = read_file(stored);
      EXPECT_EQ(storage::sha256_hex(bytes.data(), bytes.size()), sha);
    }
    // Each key joins the digest with the row's byte count, so a row with the right hash but a
    // wrong size still mismatches.
    out.insert(sha + " " + std::to_string(a["bytes"].get<uint64_t>()));
  }
  return out;
}

std::string digest_line(const fs::path& p) {
  std::string bytes = read_file(p);
  return storage::sha256_hex(bytes.data(), bytes.size()) + " " + std::to_string(bytes.size());
}

// The folders below .temp of the library and of its content folder.
std::set<std::string> temp_folders_below(const fs::path& library) {
  std::set<std::string> out;
  // A missing root sets ec and is skipped; each folder found is recorded relative to the library.
  for (const fs::path& root : {library / storage::kTempFolder, library / "content" / storage::kTempFolder}) {
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      out.insert(fs::relative(it->path(), library).string());
  }
  return out;
}

TEST(TwoInstances, ASecondInstanceStartingLeavesTheFirstOnesWritesAlone) {
  TempDir home, ui, src;
  const fs::path library = home.path() / "Velmora" / "Library";
  const fs::path pkg = large_member_package(src.path());
  HostProcess first(home.path(), ui.path());
  ASSERT_NE(first.port(), 0);
  const std::string client = create_client(first, "Erste");

  // The first instance imports a large member and adds files, one after another, until the
  // second one has started and done its own writes.
  auto imported = std::async(std::launch::async, [&] {
    return first.invoke("package_import", json::compact(json::Value{{"path", pkg.string()}}));
  });
  // Set by the main thread once the second instance has done all its writes; the adder reads it
  // after each file.
  std::atomic<bool> second_done{false};
  std::vector<fs::path> first_sources;
  std::vector<std::string> first_answers;
  std::thread adder([&] {
    // Adds 8 MiB files while the second instance has not finished or fewer than three were added,
    // so the first instance's writes span the second one's whole life.
    for (int i = 0; !second_done || i < 3; ++i) {
      fs::path source = unique_file(src.path(), "first-" + std::to_string(i) + ".bin", 8 << 20);
      first_sources.push_back(source);
      // first_sources and first_answers are touched only by this thread until join, which orders
      // these writes before the main thread reads them.
      first_answers.push_back(first.invoke("asset_create_from_file", add_args(client, source)));
    }
  });
  // Busy-waits until the store is seen writing or the import has ended; the check after the second
  // start tells which of the two happened.
  while (!store_writing(library) && imported.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }

  {
    // The second instance lives in this block only, and its results are checked before the first
    // instance's.
    HostProcess second(home.path(), ui.path());
    ASSERT_NE(second.port(), 0);
    // If the import had already ended, the second start would not overlap it and the test would
    // prove nothing about concurrent writes.
    EXPECT_EQ(imported.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the import ended before the second instance started";
    const std::string other = create_client(second, "Zweite");
    std::vector<fs::path> second_sources;
    for (int i = 0; i < 3; ++i) {
      second_sources.push_back(unique_file(src.path(), "second-" + std::to_string(i) + ".bin", 1 << 20));
      EXPECT_TRUE(
          answer_of(second.invoke("asset_create_from_file", add_args(other, second_sources.back()))).contains("ok"));
    }
    // Settings written here are read back through the first instance at the end, so both must see
    // one store.
    EXPECT_EQ(second.invoke("theme_set", R"({"theme":"dark","accent":"mint"})"), R"({"ok":null})");
    EXPECT_TRUE(answer_of(second.invoke("account_set_server", R"({"server":"https://example.test"})")).contains("ok"));
    second_done = true;
    // adder stops only after second_done, so it has added files while the second instance was
    // running.
    adder.join();

    std::multiset<std::string> expected;
    for (const auto& s : second_sources) expected.insert(digest_line(s));
    // The second instance's client holds exactly its own three files, none of the first one's.
    EXPECT_EQ(checked_assets(second, library, other), expected);
  }

  const std::string import_answer = imported.get();
  // The import ran to the end despite the second start.
  EXPECT_NE(import_answer.find(R"("ok":{"client_id":"c-large")"), std::string::npos) << import_answer;
  std::multiset<std::string> expected;
  for (size_t i = 0; i < first_answers.size(); ++i) {
    EXPECT_TRUE(answer_of(first_answers[i]).contains("ok")) << first_answers[i];
    expected.insert(digest_line(first_sources[i]));
  }
  EXPECT_EQ(checked_assets(first, library, client), expected);
  auto large = checked_assets(first, library, "c-large");
  ASSERT_EQ(large.size(), 1u);
  // substr(65) skips the 64 hex digits of the digest and the space, leaving the byte count.
  EXPECT_EQ(large.begin()->substr(65), std::to_string(kMemberSize));
  // The theme and server set by the second instance are what the first one reports.
  EXPECT_EQ(first.invoke("theme_get"), R"({"ok":{"accent":"mint","theme":"dark"}})");
  EXPECT_NE(first.invoke("account_status").find("https://example.test"), std::string::npos);
}

TEST(TwoInstances, WhatAKilledInstanceLeftGoesAtTheNextStart) {
  TempDir home, ui, src;
  const fs::path library = home.path() / "Velmora" / "Library";
  const fs::path pkg = large_member_package(src.path());
  std::set<std::string> killed_folders;
  {
    HostProcess killed(home.path(), ui.path());
    ASSERT_NE(killed.port(), 0);
    auto imported = std::async(std::launch::async, [&] {
      return killed.invoke("package_import", json::compact(json::Value{{"path", pkg.string()}}));
    });
    while (!store_writing(library) && imported.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
    }
    // If the import had finished first, there would be no half-written store left to clear at the
    // next start.
    ASSERT_TRUE(store_writing(library)) << "the import ended before its member was seen being written";
    // The temp folders are recorded before the kill, so the next start can be checked against
    // exactly these.
    killed_folders = temp_folders_below(library);
    killed.kill_now();
    // The answer is awaited so the async task ends, but it is not inspected.
    imported.get();
  }
  // Two temp folders existed at the kill.
  EXPECT_EQ(killed_folders.size(), 2u);
  EXPECT_TRUE(store_writing(library)) << "the killed instance left nothing to remove";

  HostProcess next(home.path(), ui.path());
  ASSERT_NE(next.port(), 0);
  // Starting the next instance cleared the half-written store.
  EXPECT_FALSE(store_writing(library));
  std::set<std::string> now = temp_folders_below(library);
  for (const auto& f : killed_folders) EXPECT_FALSE(now.count(f)) << f;
  EXPECT_EQ(now.size(), 2u);  // the new instance's own
  // Nothing of the interrupted import remains in content, and no client row was left behind.
  EXPECT_EQ(dump_tree(library / "content"), "");
  EXPECT_EQ(next.invoke("clients_list"), R"({"ok":[]})");
}

}  // namespace
}  // namespace velmora::testing
