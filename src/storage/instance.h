// This process's own temporary folders in a library, and the removal of what processes that
// have ended left there.
//
// Every temporary file an instance makes in a library goes into folders that only it
// writes:
//   Library/.temp/{id}/           files that will replace one in the library folder
//                                 (prefs.json, account.json)
//   Library/content/.temp/{id}/   store entries being written, folders moved aside
// so a rename into place stays on the file system of its target, and no instance removes a
// file that another one is still writing. {id} is a ULID picked when the process first
// touches the library; the process holds an exclusive advisory lock on Library/.temp/{id}
// for as long as it lives, and the kernel drops it when the process ends, however it ends.
// A folder whose lock can be taken belongs to no live instance: what is in it, and in the
// content folder of the same id, is a leftover.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace velmora::storage {

namespace fs = std::filesystem;

// The name of the folder that holds the instances' temporary folders, in the library folder
// and in the content folder.
inline constexpr std::string_view kTempFolder = ".temp";

struct TempFolders {
  fs::path library;  // Library/.temp/{id}
  fs::path content;  // Library/content/.temp/{id}
};

// This process's temporary folders in the library, made and locked on first use and made
// again should they vanish. From then on platform::temp_for() places the temporary files of
// targets in the library folder into `library`. Error: "creating {folder}".
Result<TempFolders> temp_folders(const fs::path& library_dir);

// Removes what ended instances left (their temporary folders) and what writes of earlier
// versions left beside their targets in the library and content folders. Live instances'
// folders are left alone. Costs a listing of the two .temp folders and of the library and
// content folders themselves, plus the removal of the leftovers; nothing below the store's
// subfolders is listed. Goes on past a failure and reports the first.
Result<void> remove_stale_temp_files(const fs::path& library_dir);

}  // namespace velmora::storage
