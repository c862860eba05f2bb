/*
 * Builds brand-package fixtures for import tests and takes snapshots of state around an import. A
 * package is a list of name and byte pairs. sample_package assembles a complete one whose manifest
 * lists the digest of each asset, and put swaps a single member to make a variant. python_zip or
 * write_tree then turns the list into an archive, through a Python script given a JSON spec, or
 * into a folder. dump_library and dump_tree render database rows and files as sorted text, so two
 * snapshots compare as plain strings.
 */
#include "support/packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

#include "platform/file_io.h"
#include "storage/instance.h"
#include "storage/storage.h"
#include "support/test_support.h"

namespace velmora::testing {

// std::system's raw status is decoded: a command ended by a signal gives -1, otherwise its exit
// code, 0 meaning success.
int sh(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Reads the pipe in 4096-byte chunks until fread returns 0. pclose runs when p leaves scope, so
// the command has been waited for by the time the function returns.
std::string sh_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), p.get())) out.append(buf.data(), n);
  return out;
}

// `command -v` exits 0 only when the name resolves to a program or builtin; both output streams
// are discarded, so only the status counts.
bool have_tool(const std::string& name) { return sh("command -v " + name + " >/dev/null 2>&1") == 0; }

// Debian's interpreter when present: a python3 found first on PATH may be a slow wrapper.
std::string python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Two lowercase hex digits per byte, high nibble first: the bytes 0x89 'P' become "8950". This
// lets arbitrary bytes, NULs included, travel inside the JSON spec text.
static std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Every member gets the same method string. The spec file is written next to the output with
// ".spec.json" appended; a nonzero exit from the script makes ASSERT_EQ return from this function
// before the spec file is removed.
void python_zip(const fs::path& out, const std::vector<Member>& members, const std::string& method) {
  json::Value spec = {{"out", out.string()}, {"members", json::Value::array()}};
  for (const auto& m : members) spec["members"].push_back({{"name", m.name}, {"hex", hex(m.data)}, {"method", method}});
  fs::path spec_file = out.string() + ".spec.json";
  write_file(spec_file, spec.dump());
  ASSERT_EQ(sh(python() + " '" VELMORA_SOURCE_DIR "/tests/support/make_zip.py' '" + spec_file.string() + "'"), 0);
  fs::remove(spec_file);
}

// write_file creates parent folders, so nested names such as "assets/logos/l1.svg" need no set-up.
void write_tree(const fs::path& dir, const std::vector<Member>& members) {
  for (const auto& m : members) write_file(dir / m.name, m.data);
}

// Only members in `listed` appear under "files", each with its SHA-256 hex digest and byte count.
// sample_package passes just the assets, so its JSON members go unlisted.
json::Value manifest_for(const std::vector<Member>& listed) {
  json::Value files = json::Value::array();
  for (const auto& m : listed)
    files.push_back(
        {{"path", m.name}, {"sha256", storage::sha256_hex(m.data.data(), m.data.size())}, {"bytes", m.data.size()}});
  return {{"format", "velmora"},
          {"formatVersion", 1},
          {"sdk", "VLMSDK_v1"},
          {"createdAt", "2024-05-01T09:30:00Z"},
          {"createdBy", {{"app", "Other"}, {"appVersion", "2.0"}, {"platform", "linux"}}},
          {"client", {{"id", "c-north"}, {"name", "Northwind"}, {"shortName", "NW"}}},
          {"counts", {{"logos", 2}}},
          {"files", files},
          {"integrity", {{"algorithm", "sha256"}}}};
}

std::string text(const json::Value& v) { return v.dump(2); }

// The first member with that name is overwritten in place, keeping the list's order; a new name is
// appended at the end.
void put(std::vector<Member>& members, const std::string& name, const std::string& data) {
  for (auto& m : members)
    if (m.name == name) {
      m.data = data;
      return;
    }
  members.push_back({name, data});
}

std::vector<Member> sample_package() {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>";
  // 8 signature bytes, 3000 filler bytes and "tail": 3012 bytes in total.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07') + "tail";
  // 5003 bytes ending in a NUL and two control bytes, so the data is binary rather than text.
  std::string font = std::string(5000, 'F') + std::string("\0\1\2", 3);
  std::string icon = "<svg><rect/></svg>";
  std::vector<Member> assets = {{"assets/logos/l1.svg", svg},
                                {"assets/logos/l2.png", png},
                                {"assets/fonts/f1.otf", font},
                                {"assets/icons/i1.svg", icon}};
  json::Value client = {{"id", "c-north"},         {"name", "Northwind"},  {"shortName", "NW"},
                        {"slug", "northwind"},     {"category", "Retail"}, {"status", "in-review"},
                        {"brandColor", "#112233"}, {"notes", "Imported"},  {"schema", 1}};
  json::Value colors = {
      {"schema", 1},
      {"groups",
       {{{"id", "g-1"},
         {"name", "Primary"},
         {"kind", "primary"},
         {"colors",
          {{{"id", "k-1"}, {"name", "Navy"}, {"hex", "#0a1b2c"}, {"rgb", {10, 27, 44}}, {"hsl", {210, 63, 11}}},
           {{"id", "k-2"}, {"name", "Sky"}, {"hex", "#87CEEB"}, {"rgb", {135, 206, 235}}, {"hsl", {197, 71, 73}}}}}},
        {{"id", "g-2"},
         {"name", "Neutral"},
         {"kind", "neutral"},
         {"colors",
          {{{"id", "k-3"}, {"name", "Grey"}, {"hex", "#808080"}, {"rgb", {128, 128, 128}}, {"hsl", {0, 0, 50}}}}}}}}};
  // Every catalogue entry records "bytes" as 0, whatever the real file size is; `kind` may be a
  // string or null.
  auto item = [](const char* id, const char* name, const char* format, const char* file, json::Value kind) {
    return json::Value{{"id", id}, {"name", name}, {"format", format}, {"file", file}, {"kind", kind}, {"bytes", 0}};
  };
  json::Value logos = {{"schema", 1},
                       {"logos",
                        {item("a-l1", "Mark", "SVG", "assets/logos/l1.svg", "primary"),
                         item("a-l2", "Wordmark", "PNG", "assets/logos/l2.png", nullptr)}}};
  json::Value font_item = item("a-f1", "Sans", "OTF", "assets/fonts/f1.otf", nullptr);
  font_item["family"] = "Northwind Sans";
  font_item["weight"] = 700;
  json::Value fonts = {{"schema", 1}, {"fonts", {font_item}}};
  json::Value icons = {{"schema", 1}, {"icons", {item("a-i1", "Cart", "SVG", "assets/icons/i1.svg", "ui")}}};

  // Member order: client.json, colors.json, the four assets, logos, fonts, icons, with the
  // manifest last, built over the assets only.
  std::vector<Member> out = {{"client.json", text(client)}, {"colors.json", text(colors)}};
  out.insert(out.end(), assets.begin(), assets.end());
  out.push_back({"logos.json", text(logos)});
  out.push_back({"fonts.json", text(fonts)});
  out.push_back({"icons.json", text(icons)});
  out.push_back({"manifest.json", text(manifest_for(assets))});
  return out;
}

// Each row becomes "table|v1|v2|…", with "NULL" where sqlite3_column_text gives a null pointer for
// an SQL NULL. Sorting all lines together makes the text independent of row order. A prepare
// failure records a test failure and returns an empty string.
std::string dump_library(sqlite3* conn) {
  std::vector<std::string> lines;
  for (const char* table : {"clients", "client_tags", "color_groups", "colors", "assets"}) {
    sqlite3_stmt* st = nullptr;
    std::string sql = std::string("SELECT * FROM ") + table;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(conn);
      return {};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line = table;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* t = sqlite3_column_text(st, i);
        line += "|" + (t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL"));
      }
      lines.push_back(line);
    }
    sqlite3_finalize(st);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

std::string dump_tree(const fs::path& dir) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const auto& e = *it;
    // disable_recursion_pending keeps the iterator out of the temporary folder, and continue
    // leaves out its own line, so neither the folder nor its contents are listed.
    if (e.path().filename() == storage::kTempFolder) {
      it.disable_recursion_pending();
      continue;
    }
    std::string rel = fs::relative(e.path(), dir).string();
    // Files appear as "path size", for example "client.json 412"; directories end in "/".
    lines.push_back(e.is_regular_file() ? rel + " " + std::to_string(e.file_size()) : rel + "/");
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// The error_code overloads mean a missing temporary folder, or any error while walking it, ends
// the loop and returns false instead of throwing.
bool store_writing(const fs::path& library_dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(library_dir / "content" / storage::kTempFolder, ec), end; !ec && it != end;
       it.increment(ec))
    if (platform::is_temp_name(it->path().filename().string())) return true;
  return false;
}

}  // namespace velmora::testing
