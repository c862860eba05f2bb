// The library folder tree and the content store.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "storage/storage.h"
#include "support/test_support.h"

namespace velmora::storage {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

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
  for (const char* sub : {"content", "thumbs", "previews", "packages"}) EXPECT_TRUE(fs::is_directory(*dir / sub)) << sub;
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
    auto address = intern_file(dir.path() / "lib", src);
    ASSERT_TRUE(address) << address.error().text();
    EXPECT_EQ(*address, sha256_hex(bytes.data(), bytes.size()));
    EXPECT_EQ(*address, c.sha) << c.size;
    fs::path stored = content_path(dir.path() / "lib", *address);
    EXPECT_EQ(read_file(stored), bytes);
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
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *a2);
  size_t files = 0;
  for (auto& e : fs::recursive_directory_iterator(lib / "content"))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(InternFile, KeepsPermissionBitsAndTrustsAnExistingFile) {
  TempDir dir;
  fs::path src = dir.path() / "tool.sh";
  write_file(src, "#!/bin/sh\n");
  fs::permissions(src, fs::perms::owner_all | fs::perms::group_read);
  fs::path lib = dir.path() / "lib";
  auto a = intern_file(lib, src);
  ASSERT_TRUE(a);
  EXPECT_EQ(fs::status(content_path(lib, *a)).permissions(), fs::perms::owner_all | fs::perms::group_read);
  // A file already stored under the name is not compared or rewritten.
  write_file(content_path(lib, *a), "other");
  ASSERT_TRUE(intern_file(lib, src));
  EXPECT_EQ(read_file(content_path(lib, *a)), "other");
}

TEST(InternFile, Failures) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  auto missing = intern_file(lib, dir.path() / "nope.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "opening " + (dir.path() / "nope.png").string());
  EXPECT_FALSE(fs::exists(lib));

  // A folder cannot be read as a file: the system's text, no context.
  fs::create_directories(dir.path() / "folder");
  auto folder = intern_file(lib, dir.path() / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");

  // The content subfolder cannot be created: the system's text.
  write_file(dir.path() / "x", "x");
  std::string sha = sha256_hex("x", 1);
  write_file(lib / "content" / sha.substr(0, 2), "in the way");
  auto blocked = intern_file(lib, dir.path() / "x");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text().find("os error"), std::string::npos) << blocked.error().text();
}

TEST(InternFile, AFailedCopyLeavesNothingUnderTheDigest) {
  TempDir dir;
  fs::path lib = dir.path() / "lib";
  std::string bytes(1 << 20, 'v');
  write_file(dir.path() / "big", bytes);
  std::string sha = sha256_hex(bytes.data(), bytes.size());
  // A file-size limit makes the copy fail part-way, whoever runs the test.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &small);
  auto r = intern_file(lib, dir.path() / "big");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "copying to " + content_path(lib, sha).string());
  EXPECT_TRUE(fs::is_empty(content_path(lib, sha).parent_path()));
  // The next try stores the whole file.
  ASSERT_TRUE(intern_file(lib, dir.path() / "big"));
  EXPECT_EQ(read_file(content_path(lib, sha)), bytes);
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
