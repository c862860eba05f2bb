// Installing a verified update on Linux.
//
// The update archive (any format libarchive reads, typically .tar.gz) holds the new program
// as the regular file `velmora` at its top. Installing unpacks that one member into a fresh
// folder beside the program it replaces, checks that it is a Linux executable, and renames
// it over the program in one step: the program file is always either the old or the new
// one, never a part. Other members, links and devices are ignored; no path from the archive
// is ever used as a path on disk. Callers verify the archive's signature before this runs.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace velmora::updater {

// The program an update replaces when no target is configured: this process's executable.
Result<std::filesystem::path> running_program();

// Replaces `target` by the archive's `velmora`. Leaves no scratch folder behind.
Result<void> install_program(std::string_view archive, const std::filesystem::path& target);

}  // namespace velmora::updater
