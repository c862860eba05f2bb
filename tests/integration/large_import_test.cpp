// A package with a 1 GiB member imported by the real core in a process of its own: the
// member streams through the content store (peak memory far below its size, under an
// address-space limit that a whole-member buffer would exceed), the lock stays free while
// it is stored, and the library answers normally afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "json/json.h"
#include "storage/storage.h"
#include "support/host_process.h"
#include "support/packages.h"
#include "support/zip_helpers.h"

namespace velmora::testing {
namespace {

// SHA-256 of 2^30 zero bytes.
constexpr const char* kZerosDigest = "49bc20df15e412a64472421e13fe86ff1c5165e18b2afccf160d4dc19fe68a14";
constexpr uint64_t kSize = uint64_t{1} << 30;

std::vector<uint8_t> huge_package() {
  json::Value logos = {
      {"logos", {{{"id", "a-huge"}, {"name", "Huge"}, {"format", "BIN"}, {"file", "assets/huge.bin"}}}}};
  json::Value client = {{"id", "c-big"}, {"name", "Big"}, {"shortName", "BG"}, {"slug", "big"}};
  return raw_zip({deflated_member("client.json", bytes_of(text(client))),
                  deflated_member("logos.json", bytes_of(text(logos))), zero_member("assets/huge.bin", kSize),
                  deflated_member("manifest.json", bytes_of(text(manifest_for({}))))});
}

TEST(LargeImport, AGibMemberStreamsWithSmallMemoryAndTheLockFree) {
  VELMORA_SKIP_UNDER_SANITIZER("an address-space limit");
  TempDir home, ui, dir;
  fs::path pkg = dir.path() / "big.velmora";
  write_file(pkg, huge_package());
  ASSERT_LT(fs::file_size(pkg), 8u << 20);

  // An address space smaller than the member: holding it whole cannot even be tried.
  HostProcess host(home.path(), ui.path(), {.address_space = rlim_t{1} << 30, .env = {"MALLOC_ARENA_MAX=2"}});
  ASSERT_NE(host.port(), 0);
  const long idle_kib = host.status_kib("VmHWM");
  const std::string args = json::compact(json::Value{{"path", pkg.string()}});
  auto done = std::async(std::launch::async, [&] { return host.invoke("package_import", args); });

  const fs::path library = home.path() / "Velmora" / "Library";
  while (!store_writing(library) && done.wait_for(std::chrono::milliseconds(2)) == std::future_status::timeout) {
  }
  ASSERT_TRUE(store_writing(library)) << "the import ended before its member was seen being written";
  EXPECT_EQ(host.invoke("clients_list"), R"({"ok":[]})");
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "clients_list waited for the import";

  std::string answer = done.get();
  EXPECT_NE(answer.find(R"("ok":{"client_id":"c-big")"), std::string::npos) << answer;
  const long peak_kib = host.status_kib("VmHWM");
  EXPECT_LT(peak_kib, 100 * 1024) << "idle " << idle_kib << " KiB";
  std::cout << "peak " << peak_kib << " KiB, idle " << idle_kib << " KiB\n";

  auto assets = json::parse(host.invoke("assets_for_client", R"({"clientId":"c-big"})"));
  ASSERT_TRUE(assets) << "no answer";
  EXPECT_EQ((*assets)["ok"][0]["sha256"], kZerosDigest);
  EXPECT_EQ((*assets)["ok"][0]["bytes"], kSize);
  fs::path stored = storage::content_path(home.path() / "Velmora" / "Library", kZerosDigest);
  EXPECT_EQ(fs::file_size(stored), kSize);
  EXPECT_NE(host.invoke("clients_list").find(R"("name":"Big")"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
