// Test helpers for brand packages: packages written by other tools (Python's zipfile,
// Info-ZIP zip, 7-Zip) from a list of members, a sample client package, and a dump of the
// library's rows to compare before and after an import.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/json.h"

namespace velmora::testing {

namespace fs = std::filesystem;

struct Member {
  std::string name;
  std::string data;
};

// Runs a shell command; its exit status (output goes to the test log).
int sh(const std::string& command);
// Runs a shell command and answers its standard output.
std::string sh_output(const std::string& command);
// Whether a program is on PATH.
bool have_tool(const std::string& name);
// The Python interpreter to run helper scripts with.
std::string python();

// Python's zipfile with one method for every member: stored, deflate, bzip2 or lzma.
void python_zip(const fs::path& out, const std::vector<Member>& members, const std::string& method = "deflate");
// Writes the members as files below `dir` (created).
void write_tree(const fs::path& dir, const std::vector<Member>& members);

// The manifest of a package: valid, with `files` listing the digests of `listed`.
json::Value manifest_for(const std::vector<Member>& listed);
std::string text(const json::Value& v);

// A client "Northwind" (id c-north) with two colour groups, two logos, a font and an icon;
// the manifest lists every asset file with its digest.
std::vector<Member> sample_package();
// Replaces (or adds) the member of that name.
void put(std::vector<Member>& members, const std::string& name, const std::string& data);

// Every row of the library's client, colour and asset tables, one line each, sorted.
std::string dump_library(sqlite3* conn);

// Every file below `dir` with its size, one line each, sorted; the instances' temporary
// folders are left out.
std::string dump_tree(const fs::path& dir);

// Whether a content-store write is in progress in the library: a temporary file in an
// instance's temporary content folder.
bool store_writing(const fs::path& library_dir);

}  // namespace velmora::testing
