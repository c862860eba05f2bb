// Installing a verified update on Linux.
//
// The update archive (any format libarchive reads, typically .tar.gz) holds the new program
// as the regular file `velmora` at its top. Installing reads the archive from its file,
// unpacks that one member into a temporary file beside the program it replaces, checks
// that it is a Linux executable, flushes it and renames it over the program, then flushes
// the folder: the program file is always either the old or the new one, never a part, and
// the new one is on disk before this returns. Other members, links and devices are ignored;
// no path from the archive is ever used as a path on disk. Callers verify the archive's
// signature before this runs.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace velmora::updater {

// The program an update replaces when no target is configured: this process's executable.
Result<std::filesystem::path> running_program();

// Replaces `target` by the `velmora` of the archive open at `archive_fd` (read from its
// current offset). Leaves no temporary file behind.
Result<void> install_program(int archive_fd, const std::filesystem::path& target);

}  // namespace velmora::updater
