// The library folder tree and the content store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "base/ulid.h"
#include "platform/file_io.h"
#include "storage/instance.h"
#include "storage/storage.h"
#include "support/test_support.h"

namespace velmora::storage {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

std::span<const uint8_t> testing_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class FixedHome final : public platform::Paths {
 public:
  explicit FixedHome(std::optional<fs::path> h) : home_(std::move(h)) {}
  std::optional<fs::path> home() const override { return home_; }
  fs::path applications() const override { return "/nonexistent"; }

 private:
  std::optional<fs::path> home_;
};

TEST(LibraryDir, CreatesTheWholeTreeAndIsIdempotent) {
  TempDir home;
  FixedHome paths(home.path());
  auto dir = ensure_library_dir(paths);
  ASSERT_TRUE(dir) << dir.error().text();
  EXPECT_EQ(*dir, home.path() / "Velmora" / "Library");
  for (const char* sub : {"content", "thumbs", "previews", "packages"})
    EXPECT_TRUE(fs::is_directory(*dir / sub)) << sub;
  EXPECT_TRUE(fs::is_directory(home.path() / "Velmora" / "Inbox"));
  fs::remove_all(*dir / "thumbs");
  auto again = ensure_library_dir(paths);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *dir);
  EXPECT_TRUE(fs::is_directory(*dir / "thumbs"));
}

TEST(LibraryDir, FailuresNameTheFolder) {
  TempDir home;
  FixedHome paths(home.path());
  write_file(home.path() / "Velmora" / "Library" / "content", "not a folder");
  auto dir = ensure_library_dir(paths);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(), "creating " + (home.path() / "Velmora" / "Library" / "content").string());
  EXPECT_EQ(dir.error().causes(), std::vector<std::string>{Error::os(EEXIST).text()});

  TempDir home2;
  write_file(home2.path() / "Velmora", "plain file");
  FixedHome paths2(home2.path());
  dir = ensure_library_dir(paths2);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().text(), "creating " + (home2.path() / "Velmora" / "Library").string());

  FixedHome none(std::nullopt);
  EXPECT_EQ(ensure_library_dir(none).error().text(), "HOME dir not available");
}

TEST(ContentPath, JoinsOnlyNames) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  EXPECT_EQ(content_path(lib, "abcdef"), lib / "content/ab/abcdef");
  EXPECT_EQ(content_path(lib, "ab"), lib / "content/ab/ab");
  EXPECT_EQ(content_path(lib, "a"), lib / "content/a/a");
  EXPECT_EQ(content_path(lib, "äöü"), lib / "content/äö/äöü");
  EXPECT_FALSE(fs::exists(lib));
}

// Every file below the folder, temporary ones included, as "relative-path size" lines.
// "path size" of every file below the folder, one a line, in name order.
std::string files_below(const fs::path& dir) {
  std::set<std::string> lines;
  if (fs::exists(dir))
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_directory()) lines.insert(fs::relative(e.path(), dir).string() + " " + std::to_string(e.file_size()));
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

TEST(InternFile, StoresStandardDigestsAcrossBufferBoundaries) {
  TempDir dir;
  struct Case {
    size_t size;
    const char* sha;
  } cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {65536, "de2f256064a0af797747c2b97505dc0b9f3df0de4f489eac731c23ae9ca9cc31"},
      {65537, "3266304f31be278d06c3bd3eb9aa3e00c59bedec0a890de466568b0b90b0e01f"},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    fs::path src = dir.path() / ("src-" + std::to_string(c.size));
    write_file(src, bytes);
    auto stored = intern_file(dir.path() / "lib", src);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(stored->address, c.sha) << c.size;
    EXPECT_EQ(stored->size, c.size);
    EXPECT_EQ(read_file(content_path(dir.path() / "lib", stored->address)), bytes);
  }
}

// A large source is copied by the kernel in pieces and hashed beside the copy; one on
// another file system, which the kernel may refuse to copy from, goes through a buffer.
// Both are stored whole under their own digests.
TEST(InternFile, LargeSourcesFromAnyFileSystemAreStoredWhole) {
  TempDir dir;
  const size_t size = (17 << 20) + 3;  // past two of the kernel's pieces and the hashing thread's threshold
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string sha = sha256_hex(bytes.data(), size);
  std::vector<fs::path> sources = {dir.path() / "big.bin"};
  if (fs::is_directory("/dev/shm")) sources.push_back(fs::path("/dev/shm") / ("velmora-" + ulid::make()));
  for (size_t k = 0; k < sources.size(); ++k) {
    write_file(sources[k], bytes);
    const fs::path lib = dir.path() / ("lib-" + std::to_string(k));
    auto stored = intern_file(lib, sources[k]);
    if (k > 0) fs::remove(sources[k]);
    ASSERT_TRUE(stored) << sources[k] << ": " << stored.error().text();
    EXPECT_EQ(stored->address, sha) << sources[k];
    EXPECT_EQ(stored->size, size);
    EXPECT_EQ(read_file(content_path(lib, sha)), bytes) << sources[k];
  }
}

TEST(InternFile, EqualBytesAreStoredOnceAndLeaveNoTemporaryFiles) {
  TempDir dir;
  write_file(dir.path() / "a.svg", "<svg/>");
  write_file(dir.path() / "b.svg", "<svg/>");
  fs::path lib = dir.path() / "lib";
  auto a = intern_file(lib, dir.path() / "a.svg");
  auto b = intern_file(lib, dir.path() / "b.svg");
  auto a2 = intern_file(lib, dir.path() / "a.svg");
  ASSERT_TRUE(a && b && a2);
  EXPECT_EQ(a->address, b->address);
  EXPECT_EQ(a->address, a2->address);
  EXPECT_EQ(files_below(lib / "content"), a->address.substr(0, 2) + "/" + a->address + " 6\n");
}

// Bytes this process has handed to write(2) so far (the `wchar` line of /proc/self/io).
uint64_t bytes_written_so_far() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// A file the store already holds is hashed and nothing else: not one byte of it is
// written again. A new one is written once.
TEST(InternFile, AFileAlreadyStoredIsOnlyRead) {
  TempDir dir;
  const size_t size = 8 << 20;
  write_file(dir.path() / "big.bin", std::string(size, 'z'));
  fs::path lib = dir.path() / "lib";
  uint64_t before = bytes_written_so_far();
  auto first = intern_file(lib, dir.path() / "big.bin");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_GE(bytes_written_so_far() - before, size);
  before = bytes_written_so_far();
  auto again = intern_file(lib, dir.path() / "big.bin");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_LT(bytes_written_so_far() - before, 4096u);
  EXPECT_EQ(again->address, first->address);
  EXPECT_EQ(again->size, size);
}

// What stands under an address counts only as a regular file of the right length; its
// bytes are not compared. Anything else there is replaced by the new file.
TEST(InternFile, AnEntryCountsOnlyAsARegularFileOfTheRightLength) {
  TempDir dir;
  fs::path src = dir.path() / "logo.svg";
  const std::string bytes = "<svg>logo</svg>";
  write_file(src, bytes);
  const fs::path lib = dir.path() / "lib";
  const std::string address = sha256_hex(bytes.data(), bytes.size());
  const fs::path target = content_path(lib, address);
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string expected;
  } cases[] = {
      {"nothing", [] {}, bytes},
      {"an empty file", [&] { write_file(target, ""); }, bytes},
      {"a truncated file", [&] { write_file(target, bytes.substr(0, 5)); }, bytes},
      {"a folder",
       [&] {
         fs::create_directories(target / "inner");
         write_file(target / "inner" / "f", "x");
       },
       bytes},
      {"a link",
       [&] {
         write_file(dir.path() / "elsewhere", bytes);
         fs::create_symlink(dir.path() / "elsewhere", target);
       },
       bytes},
      {"other bytes of the same length (trusted)", [&] { write_file(target, std::string(bytes.size(), 'x')); },
       std::string(bytes.size(), 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lib);
    fs::create_directories(target.parent_path());
    c.plant();
    auto stored = intern_file(lib, src);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(stored->address, address);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_EQ(read_file(target), c.expected);
    EXPECT_EQ(files_below(lib / "content"),
              address.substr(0, 2) + "/" + address + " " + std::to_string(bytes.size()) + "\n");
  }
  EXPECT_EQ(read_file(dir.path() / "elsewhere"), bytes);
}

TEST(InternFile, KeepsPermissionBits) {
  TempDir dir;
  fs::path src = dir.path() / "tool.sh";
  write_file(src, "#!/bin/sh\n");
  fs::permissions(src, fs::perms::owner_all | fs::perms::group_read);
  fs::path lib = dir.path() / "lib";
  auto a = intern_file(lib, src);
  ASSERT_TRUE(a);
  EXPECT_EQ(fs::status(content_path(lib, a->address)).permissions(), fs::perms::owner_all | fs::perms::group_read);
}

// Bytes that change while the source is read are stored under the digest of what was
// written, never under the digest of some other state of the file.
TEST(InternFile, ASourceRewrittenDuringTheAddIsStoredUnderItsOwnDigest) {
  TempDir dir;
  fs::path src = dir.path() / "big.bin";
  const size_t size = 64 << 20;
  write_file(src, std::string(size, 'a'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int fd = ::open(src.c_str(), O_WRONLY);
    std::string block(1 << 16, 'b');
    for (uint64_t i = 0; !done; ++i) {
      block[0] = static_cast<char>('b' + i % 20);
      (void)!::pwrite(fd, block.data(), block.size(), static_cast<off_t>((i * 7919 * block.size()) % size));
    }
    ::close(fd);
  });
  fs::path lib = dir.path() / "lib";
  for (int round = 0; round < 3; ++round) {
    auto stored = intern_file(lib, src);
    ASSERT_TRUE(stored) << stored.error().text();
    std::string kept = read_file(content_path(lib, stored->address));
    EXPECT_EQ(kept.size(), stored->size);
    EXPECT_EQ(sha256_hex(kept.data(), kept.size()), stored->address);
  }
  done = true;
  writer.join();
}

TEST(InternFile, Failures) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  auto missing = intern_file(lib, dir.path() / "nope.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "opening " + (dir.path() / "nope.png").string());
  EXPECT_EQ(missing.error().causes(), std::vector<std::string>{Error::os(ENOENT).text()});
  EXPECT_FALSE(fs::exists(lib));

  // What is not a regular file is refused before a byte is read, and at once: a FIFO
  // with no writer or an endless device would otherwise hold the caller for ever.
  fs::create_directories(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  for (const fs::path& p : {dir.path() / "folder", dir.path() / "fifo", fs::path("/dev/zero")}) {
    auto r = intern_file(lib, p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().text(), "not a regular file: " + p.string());
  }
  EXPECT_EQ(files_below(lib), "");

  // The content subfolder cannot be created: the text of the call that failed.
  write_file(dir.path() / "x", "x");
  std::string sha = sha256_hex("x", 1);
  write_file(lib / "content" / sha.substr(0, 2), "in the way");
  auto blocked = intern_file(lib, dir.path() / "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().text(), Error::os(EEXIST).text());
  EXPECT_EQ(files_below(lib / "content"), sha.substr(0, 2) + " 10\n");
}

TEST(InternFile, AFailedCopyLeavesNothingUnderTheDigest) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  std::string bytes(1 << 20, 'v');
  write_file(dir.path() / "big", bytes);
  std::string sha = sha256_hex(bytes.data(), bytes.size());
  Result<Stored> r = fail("not run");
  testing::with_file_size_limit(64 * 1024, [&] { r = intern_file(lib, dir.path() / "big"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "copying to " + content_path(lib, sha).string());
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{Error::os(EFBIG).text()});
  EXPECT_EQ(files_below(lib / "content"), "");
  // The next try stores the whole file.
  ASSERT_TRUE(intern_file(lib, dir.path() / "big"));
  EXPECT_EQ(read_file(content_path(lib, sha)), bytes);
}

// A batch: staged entries appear only when committed; those not committed leave nothing.
TEST(ContentStore, StagedEntriesAppearOnlyWhenCommitted) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  auto piece = [](std::string text) {
    return [text](const Sink& sink) { return sink({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); };
  };
  std::vector<Staged> batch;
  for (const char* text : {"one", "two", "three", "one"}) {
    auto s = stage(lib, piece(text));
    ASSERT_TRUE(s) << s.error().text();
    batch.push_back(std::move(*s));
  }
  {
    auto dropped = stage(lib, piece("never committed"));
    ASSERT_TRUE(dropped);
  }
  for (const auto& s : batch) EXPECT_FALSE(fs::exists(content_path(lib, s.stored().address)));
  ASSERT_TRUE(commit_staged(lib, batch));
  for (const char* text : {"one", "two", "three"})
    EXPECT_EQ(read_file(content_path(lib, sha256_hex(text, std::strlen(text)))), text);
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(lib / "content")) files += e.is_regular_file();
  EXPECT_EQ(files, 3u);

  // A failing producer: its error, and nothing left behind.
  auto failed = stage(lib, [](const Sink& sink) -> Result<void> {
    if (auto r = sink(testing_bytes("part")); !r) return r;
    return fail("source went away");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "source went away");
  size_t after = 0;
  for (auto& e : fs::recursive_directory_iterator(lib / "content")) after += e.is_regular_file();
  EXPECT_EQ(after, 3u);
}

// Writers that staged the same bytes before either committed: the first to commit creates
// the entry, the later ones find it and leave it as it is (it is the first one's to take
// back). An entry that does not count is replaced, and the replacing writer created it.
TEST(ContentStore, OfWritersCommittingTheSameEntryOnlyTheFirstCreatesIt) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  auto staged = [&](std::string text) {
    auto s = stage(lib, [text](const Sink& sink) { return sink(testing_bytes(text)); });
    EXPECT_TRUE(s) << s.error().text();
    return std::move(*s);
  };
  auto inode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  std::vector<Staged> first, second;
  for (const char* text : {"shared", "mine", "shared"}) first.push_back(staged(text));
  for (const char* text : {"shared", "theirs"}) second.push_back(staged(text));
  ASSERT_TRUE(commit_staged(lib, first));
  EXPECT_TRUE(first[0].created());
  EXPECT_TRUE(first[1].created());
  EXPECT_FALSE(first[2].created()) << "the same batch's second copy";
  const fs::path shared = content_path(lib, first[0].stored().address);
  const ino_t before = inode(shared);
  ASSERT_TRUE(commit_staged(lib, second));
  EXPECT_FALSE(second[0].created());
  EXPECT_TRUE(second[1].created());
  EXPECT_EQ(inode(shared), before) << "the first writer's file stays in place";
  EXPECT_EQ(read_file(shared), "shared");

  std::vector<Staged> mending;
  mending.push_back(staged("mended"));
  write_file(content_path(lib, mending[0].stored().address), "cut");
  ASSERT_TRUE(commit_staged(lib, mending));
  EXPECT_TRUE(mending[0].created());
  EXPECT_EQ(read_file(content_path(lib, mending[0].stored().address)), "mended");
}

// A library with this process's temporary folders claimed.
class InstanceFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = ensure_library_dir(paths);
    ASSERT_TRUE(dir) << dir.error().text();
    lib = *dir;
    auto folders = temp_folders(lib);
    ASSERT_TRUE(folders) << folders.error().text();
    mine = *folders;
  }

  TempDir home;
  FixedHome paths{home.path()};
  fs::path lib;
  storage::TempFolders mine;
};

// The sweep removes what ended instances left and what earlier versions left beside their
// targets; a live instance's folders stay, and so do our own. The size of the library
// counts none of them.
TEST_F(InstanceFolders, TheSweepRemovesOnlyWhatEndedInstancesLeft) {
  write_file(mine.content / "entry", "ours");
  write_file(lib / "content" / "ab" / "abcd", "kept");
  write_file(lib / "prefs.json", "{}");

  const fs::path temp = lib / ".temp", content_temp = lib / "content" / ".temp";
  const std::string ended = ulid::make(), orphan = ulid::make(), live = "ZLIVE";
  write_file(temp / ended / ".prefs.json.x.tmp", std::string(1000, 't'));
  write_file(content_temp / ended / ".entry.x.tmp", std::string(2000, 't'));
  write_file(content_temp / orphan / ".entry.x.tmp", "t");  // its instance folder already went
  write_file(temp / live / ".account.json.x.tmp", "live");
  write_file(content_temp / live / ".entry.x.tmp", "live");
  auto held = platform::open_file(temp / live, O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(held);
  ASSERT_TRUE(*platform::try_lock(held->get()));
  write_file(platform::temp_beside(lib / "content" / "entry"), std::string(1000, 't'));
  write_file(platform::temp_beside(lib / "prefs.json"), "{}");

  EXPECT_EQ(*library_bytes(lib), 6u);
  ASSERT_TRUE(remove_stale_temp_files(lib));
  const std::string own = mine.library.filename().string();
  EXPECT_EQ(files_below(lib), ".temp/ZLIVE/.account.json.x.tmp 4\ncontent/.temp/" + own +
                                  "/entry 4\ncontent/.temp/ZLIVE/.entry.x.tmp 4\ncontent/ab/abcd 4\nprefs.json 2\n");
  EXPECT_TRUE(fs::is_directory(mine.library));

  // Once the live one ends, the next sweep takes its folders too.
  held->reset();
  ASSERT_TRUE(remove_stale_temp_files(lib));
  EXPECT_FALSE(fs::exists(temp / live));
  EXPECT_FALSE(fs::exists(content_temp / live));
}

// Files that replace one in the library folder are written in the instance's own folder,
// and what the store writes in its content folder; none beside their targets.
TEST_F(InstanceFolders, TemporaryFilesAreWrittenInTheInstancesOwnFolders) {
  auto where = [](int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)); };
  fs::path written;
  ASSERT_TRUE(platform::replace_file_with(lib / "prefs.json", 0644, [&](int fd) -> Result<void> {
    written = where(fd);
    return platform::write_all(fd, "{}", 2);
  }));
  EXPECT_EQ(written.parent_path(), mine.library);
  EXPECT_EQ(read_file(lib / "prefs.json"), "{}");

  auto staged = stage(lib, [](const Sink& sink) { return sink(testing_bytes("entry")); });
  ASSERT_TRUE(staged);
  const std::string below = files_below(lib);
  EXPECT_TRUE(below.starts_with("content/.temp/" + mine.content.filename().string() + "/.entry.")) << below;
  EXPECT_TRUE(below.ends_with(".tmp 5\nprefs.json 2\n")) << below;

  // The folders are made again when they vanish, under a new id.
  fs::remove_all(lib / ".temp");
  auto again = ensure_library_dir(paths);
  ASSERT_TRUE(again);
  auto renewed = temp_folders(lib);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed->library, mine.library);
  EXPECT_TRUE(fs::is_directory(renewed->library));
  EXPECT_TRUE(fs::is_directory(renewed->content));
}

TEST(LibraryBytes, CountsRegularFilesOnly) {
  TempDir dir;
  write_file(dir.path() / "ten.bin", "0123456789");
  write_file(dir.path() / "sub" / "deep" / "five", "12345");
  fs::create_directories(dir.path() / "empty");
  TempDir other;
  write_file(other.path() / "big", std::string(100000, 'x'));
  fs::create_symlink(other.path() / "big", dir.path() / "link-to-big");
  fs::create_directory_symlink(other.path(), dir.path() / "link-to-folder");
  auto total = library_bytes(dir.path());
  ASSERT_TRUE(total);
  EXPECT_EQ(*total, 15u);
  // The folder itself is followed when it is a link.
  TempDir holder;
  fs::create_directory_symlink(dir.path(), holder.path() / "lib");
  EXPECT_EQ(*library_bytes(holder.path() / "lib"), 15u);
  EXPECT_FALSE(library_bytes(dir.path() / "missing"));
}

}  // namespace
}  // namespace velmora::storage
