// Claiming an instance's temporary folders, and sweeping those of ended instances.
//
// Claiming: make Library/.temp/{id}, open it, lock it, and only then check that the name
// still leads to the folder locked: a sweep may have taken the fresh, not yet locked folder
// for an ended instance's and removed it, and then the claim starts again with a new id.
// The content folder of the id is made only once the lock is held. A sweep removes an
// instance's folders only while it holds that instance's lock, the content folder first;
// so a content folder whose library folder is missing is always a leftover.
#include "storage/instance.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/ulid.h"
#include "platform/file_io.h"

namespace velmora::storage {
namespace {

// A claim loses its fresh folder only to a sweep that runs at that very moment; a few
// rounds are plenty.
constexpr int kClaimAttempts = 16;

fs::path library_temp_root(const fs::path& library_dir) { return library_dir / kTempFolder; }
fs::path content_temp_root(const fs::path& library_dir) { return library_dir / "content" / kTempFolder; }

struct Claim {
  TempFolders folders;
  platform::Fd lock;  // holds the lock on folders.library for as long as it is open
};

// One claim per library this process has touched. Claims of libraries whose folders have
// gone (a test's temporary home, a library folder moved away) are dropped at the next claim.
std::mutex claims_mutex;
std::map<fs::path, Claim>& claims() {
  static std::map<fs::path, Claim> c;
  return c;
}

bool is_folder(const fs::path& p) {
  auto st = platform::lstat_of(p);
  return st && S_ISDIR(st->st_mode);
}

Result<Claim> claim(const fs::path& library_dir) {
  const fs::path root = library_temp_root(library_dir), content_root = content_temp_root(library_dir);
  for (const fs::path& dir : {root, content_root})
    if (auto r = platform::make_folders(dir); !r)
      return fail(r.error().context(fmt::format("creating {}", dir.string())));
  fs::path mine;
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    mine = root / ulid::make();
    if (auto r = platform::make_folders(mine); !r)
      return fail(r.error().context(fmt::format("creating {}", mine.string())));
    auto fd = platform::open_file(mine, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) continue;  // already taken away by a sweep
    // A file system without advisory locks fails the lock for every instance alike: the
    // folder is ours all the same, and no sweep can take it from us.
    auto locked = platform::try_lock(fd->get());
    if ((locked && !*locked) || !platform::still_at(mine, fd->get())) continue;
    fs::path content = content_root / mine.filename();
    if (auto r = platform::make_folders(content); !r)
      return fail(r.error().context(fmt::format("creating {}", content.string())));
    return Claim{{mine, content}, std::move(*fd)};
  }
  return fail(fmt::format("creating {}", mine.string()));
}

void drop_gone_claims() {
  for (auto it = claims().begin(); it != claims().end();) {
    if (is_folder(it->second.folders.library)) {
      ++it;
      continue;
    }
    platform::route_temp_files(it->first, {});
    it = claims().erase(it);
  }
}

// Removes an ended instance's folders; the caller holds the lock of its library folder.
Result<void> remove_instance(const fs::path& library_dir, const std::string& id) {
  if (auto r = platform::remove_tree(content_temp_root(library_dir) / id); !r) return r;
  return platform::remove_tree(library_temp_root(library_dir) / id);
}

}  // namespace

Result<TempFolders> temp_folders(const fs::path& library_dir) {
  const fs::path key = library_dir.lexically_normal();
  std::lock_guard lock(claims_mutex);
  auto it = claims().find(key);
  if (it != claims().end() && is_folder(it->second.folders.library) && is_folder(it->second.folders.content))
    return it->second.folders;
  drop_gone_claims();
  auto fresh = claim(library_dir);
  if (!fresh) return fail(fresh.error());
  TempFolders folders = fresh->folders;
  claims().insert_or_assign(key, std::move(*fresh));
  platform::route_temp_files(key, folders.library);
  return folders;
}

Result<void> remove_stale_temp_files(const fs::path& library_dir) {
  // Our own folders are claimed (and locked) first, so the sweep passes them over.
  auto mine = temp_folders(library_dir);
  if (!mine) return fail(mine.error());
  std::optional<Error> first;
  auto note = [&](const Result<void>& r) {
    if (!r && !first) first = r.error();
  };

  const fs::path root = library_temp_root(library_dir), content_root = content_temp_root(library_dir);
  auto instances = platform::folder_names(root);
  if (!instances) return fail(instances.error());
  for (const std::string& id : *instances) {
    if (root / id == mine->library) continue;
    auto fd = platform::open_file(root / id, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!fd) continue;  // gone meanwhile, or nothing an instance made
    // Not taken, or no advisory locks on this file system: maybe live, so left alone.
    auto locked = platform::try_lock(fd->get());
    if (locked && *locked) note(remove_instance(library_dir, id));
  }
  auto orphans = platform::folder_names(content_root);
  if (!orphans) return fail(orphans.error());
  for (const std::string& id : *orphans) {
    if (content_root / id == mine->content || platform::exists(root / id)) continue;
    note(platform::remove_tree(content_root / id));
  }

  // Earlier versions wrote their temporary files beside their targets.
  for (const fs::path& dir : {library_dir, library_dir / "content"}) {
    auto removed = platform::remove_temp_files(dir);
    if (!removed) note(fail(removed.error()));
  }
  if (first) return fail(*first);
  return {};
}

}  // namespace velmora::storage
