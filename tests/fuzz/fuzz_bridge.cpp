// Fuzzes the bridge's message handling: arbitrary request text against a small library
// (two clients, assets of every kind, one row of the wrong storage type). Every request
// must come back as no reply or as one JSON object, and the connection lock must stay
// usable.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "bridge/messages.h"
#include "db/database.h"
#include "db/statement.h"
#include "json/json.h"

using namespace velmora;

namespace {

class FuzzPaths final : public platform::Paths {
 public:
  explicit FuzzPaths(std::filesystem::path home) : home_(std::move(home)) {}
  std::optional<std::filesystem::path> home() const override { return home_; }
  std::filesystem::path applications() const override { return home_ / "Applications"; }

 private:
  std::filesystem::path home_;
};

constexpr const char* kSeed =
    "INSERT INTO clients (id, name, short_name, slug, category, brand_color) VALUES"
    " ('c1', 'Acme', 'AC', 'acme', 'Retail', '#112233'), ('c2', 'Borealis', 'BO', 'borealis', NULL, NULL);"
    "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, sort) VALUES"
    " ('a1', 'c1', 'logo', 'primary', 'Acme Logo', 'SVG', 'ab12', 10, 0),"
    " ('a2', 'c1', 'font', NULL, 'Acme Sans', 'OTF', 'cd34', 20, 0),"
    " ('a3', 'c2', 'icon', 'ui', 'Arrow', X'00ff', 'ef56', 30, 0);";

struct Library {
  Library() {
    char tmpl[] = "/tmp/velmora-fuzz-bridge-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root = tmpl;
    paths = std::make_unique<FuzzPaths>(root);
    auto dir = root / "Velmora" / "Library";
    std::filesystem::create_directories(dir);
    auto conn = db::open_library(dir);
    if (!conn) abort();
    if (!db::exec(*conn, kSeed)) abort();
    state = std::make_unique<AppState>(*conn);
  }
  std::filesystem::path root;
  std::unique_ptr<FuzzPaths> paths;
  std::unique_ptr<AppState> state;
};

}  // namespace

// Made once before fuzzing starts, so that its allocations (it lives as long as the process,
// like the program's own connection) are not taken for a leak of the first input.
Library* library = nullptr;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  library = new Library();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(library->root, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Library& lib = *library;
  bridge::Handle app{*lib.state, *lib.paths};
  auto reply = bridge::handle_message(app, std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply) {
    auto v = json::parse(*reply);
    if (!v || !v->is_object()) abort();
  }
  if (lib.state->db.poisoned()) abort();
  return 0;
}
