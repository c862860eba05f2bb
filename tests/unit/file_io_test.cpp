// The file layer: durable replacement, folder creation errors, temporary names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file_io.h"
#include "support/test_support.h"

namespace velmora::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Uses lstat, so a link's own mode is read rather than its target's, and keeps only the
// permission, set-id and sticky bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Counts every entry in the folder, so a temporary file left behind by a replace shows up as an
// extra one.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(dir)) (void)e, ++n;
  return n;
}

// The mode given applies when the file is created. A later replace without options keeps 0600, and
// the single entry shows that the temporary file was renamed into place.
TEST(ReplaceFile, WritesWholeFilesAndKeepsMode) {
  TempDir dir;
  fs::path p = dir.path() / "prefs.json";
  ASSERT_TRUE(replace_file(p, "{}", {.mode = 0600}));
  EXPECT_EQ(mode_of(p), 0600u);
  ASSERT_TRUE(replace_file(p, "{\"a\": 1}"));
  EXPECT_EQ(read_file(p), "{\"a\": 1}");
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A link at the name is replaced by a regular file with the given mode. The file it pointed to
// keeps its content and mode.
TEST(ReplaceFile, ReplacesALinkAtItsNameAndLeavesTheTargetAlone) {
  TempDir dir;
  fs::path target = dir.path() / "elsewhere";
  write_file(target, "precious");
  ::chmod(target.c_str(), 0644);
  fs::path p = dir.path() / "account.json";
  fs::create_symlink(target, p);
  ASSERT_TRUE(replace_file(p, "{}", {.mode = 0600, .keep_mode = false}));
  EXPECT_FALSE(fs::is_symlink(p));
  EXPECT_EQ(read_file(p), "{}");
  EXPECT_EQ(mode_of(p), 0600u);
  EXPECT_EQ(read_file(target), "precious");
  EXPECT_EQ(mode_of(target), 0644u);
}

// When the fill fails, its error is returned, the old content stays and no temporary file remains.
TEST(ReplaceFileWith, AFailedFillLeavesNothingBehind) {
  TempDir dir;
  fs::path p = dir.path() / "x";
  write_file(p, "old");
  auto r = replace_file_with(p, 0644, [](int) -> Result<void> { return fail("no space"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no space");
  EXPECT_EQ(read_file(p), "old");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Each failure carries the errno of the call that failed: EEXIST when a file holds the name,
// ENOTDIR when a file stands where a parent folder should be. A folder that already exists counts
// as success.
TEST(MakeFolders, ReportsTheErrorOfTheCallThatFailed) {
  TempDir dir;
  write_file(dir.path() / "file", "");
  struct Case {
    fs::path folder;
    int code;
  };
  for (const Case& c : {Case{dir.path() / "file", EEXIST}, Case{dir.path() / "file" / "below", ENOTDIR}}) {
    auto r = make_folders(c.folder);
    ASSERT_FALSE(r) << c.folder;
    EXPECT_EQ(r.error().text(), Error::os(c.code).text()) << c.folder;
  }
  ASSERT_TRUE(make_folders(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "c"));
  EXPECT_TRUE(make_folders(dir.path() / "a" / "b"));
}

// The temporary name sits in the target's own folder. None of the listed names counts as
// temporary, even those ending in .tmp.
TEST(TempNames, AreRecognisedAndNothingElseIs) {
  fs::path t = temp_beside("/lib/content/ab/abcdef");
  EXPECT_EQ(t.parent_path(), "/lib/content/ab");
  EXPECT_TRUE(is_temp_name(t.filename().string()));
  for (std::string_view name : {"abcdef", ".tmp", "..tmp", ".x.tmp", "abcdef.tmp"})
    EXPECT_FALSE(is_temp_name(name)) << name;
}

}  // namespace
}  // namespace velmora::platform
