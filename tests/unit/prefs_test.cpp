// theme_get and theme_set against prefs.json as the user's library holds it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

// With no prefs.json the defaults come back as compact JSON with keys in sorted order.
TEST(Prefs, DefaultsWithoutAFile) {
  TestApp t;
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"lavender","theme":"auto"})");
}

TEST(Prefs, SetKeepsOtherKeysAndWritesSortedIndented) {
  TestApp t;
  auto prefs = t.library() / "prefs.json";
  // zoom is a key theme_set never names, so it is expected to survive the save untouched.
  write_file(prefs, R"({"theme":"auto","zoom":1.25,"accent":"violet"})");
  ASSERT_EQ(*t.invoke("theme_set", R"({"theme":"dark"})"), "null");
  // The saved file is sorted and indented by two spaces with no trailing newline, while theme_get
  // answers the same data compactly.
  EXPECT_EQ(read_file(prefs), "{\n  \"accent\": \"violet\",\n  \"theme\": \"dark\",\n  \"zoom\": 1.25\n}");
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"violet","theme":"dark","zoom":1.25})");
  // Values are not checked.
  ASSERT_TRUE(t.invoke("theme_set", R"({"theme":"sepia"})"));
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"violet","theme":"sepia","zoom":1.25})");
}

TEST(Prefs, OddContents) {
  TestApp t;
  auto prefs = t.library() / "prefs.json";

  // An array is not an object: theme_get passes it through compacted, but setting a key fails and
  // leaves the file byte for byte as it was.
  write_file(prefs, "[1, 2]");
  EXPECT_EQ(*t.invoke("theme_get"), "[1,2]");
  auto r = t.invoke("theme_set", R"({"theme":"dark"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(prefs), "[1, 2]");
  // With no keys to set, even the array is rewritten, only reformatted into the indented form.
  ASSERT_TRUE(t.invoke("theme_set", "{}"));
  EXPECT_EQ(read_file(prefs), "[\n  1,\n  2\n]");

  write_file(prefs, "null");
  EXPECT_EQ(*t.invoke("theme_get"), "null");
  // A file holding null is treated as an empty object, so the result holds only the key just set.
  ASSERT_TRUE(t.invoke("theme_set", R"({"accent":"indigo"})"));
  EXPECT_EQ(read_file(prefs), "{\n  \"accent\": \"indigo\"\n}");

  write_file(prefs, "{\"theme\": ");
  auto get = t.invoke("theme_get");
  ASSERT_FALSE(get);
  // The ten characters of the file end mid-value, so the error points at column 10; theme_set
  // reports the same text and writes nothing.
  EXPECT_EQ(get.error().text(), "EOF while parsing a value at line 1 column 10");
  auto set = t.invoke("theme_set", R"({"theme":"dark"})");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), get.error().text());
  EXPECT_EQ(read_file(prefs), "{\"theme\": ");
}

TEST(Prefs, NeitherKeyRewritesAnAbsentFileAsEmptyObject) {
  TestApp t;
  // Called with no argument on an absent file, theme_set still creates it as an empty object.
  ASSERT_TRUE(t.invoke("theme_set"));
  EXPECT_EQ(read_file(t.library() / "prefs.json"), "{}");
}

TEST(Prefs, AnUnreadableFileIsReportedWithTheSystemText) {
  TestApp t;
  // A folder at the name makes reading fail with the system's own error text.
  std::filesystem::create_directories(t.library() / "prefs.json");
  auto r = t.invoke("theme_get");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("(os error 21)"), std::string::npos) << r.error().text();
}

// A link planted at prefs.json is not the file: it is not read through, a save replaces
// the link itself, and what it pointed at stays as it was.
TEST(Prefs, ALinkAtTheNameIsReplacedNeverFollowed) {
  struct Case {
    const char* what;
    std::optional<std::string> target;  // none: the link dangles
  } cases[] = {
      {"to a file of the user's", "the user's own notes"},
      {"to another library's preferences", R"({"theme":"light","accent":"indigo"})"},
      {"dangling", std::nullopt},
  };
  for (const auto& c : cases) {
    TestApp t;
    auto prefs = t.library() / "prefs.json";
    auto target = t.home() / "elsewhere.txt";
    if (c.target) write_file(target, *c.target);
    std::filesystem::create_symlink(target, prefs);
    // Whatever the link points at, even valid preferences, theme_get shows only the defaults.
    EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"lavender","theme":"auto"})") << c.what;
    auto r = t.invoke("theme_set", R"({"theme":"dark"})");
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    EXPECT_FALSE(std::filesystem::is_symlink(prefs)) << c.what;
    // Nothing from the target is merged: the new file holds the one key just set.
    EXPECT_EQ(read_file(prefs), "{\n  \"theme\": \"dark\"\n}") << c.what;
    if (c.target)
      EXPECT_EQ(read_file(target), *c.target) << c.what;
    else
      EXPECT_FALSE(std::filesystem::exists(target)) << c.what;
  }
}

// What cannot be read as the file is reported, and left there: a pipe does not hold up
// either command.
TEST(Prefs, APipeAtTheNameIsReportedAndLeft) {
  TestApp t;
  auto prefs = t.library() / "prefs.json";
  ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0);
  // The pipe gives no bytes, so the parse error points at column 0.
  EXPECT_EQ(t.invoke("theme_get").error().text(), "EOF while parsing a value at line 1 column 0");
  EXPECT_FALSE(t.invoke("theme_set", R"({"theme":"dark"})"));
  EXPECT_TRUE(std::filesystem::is_fifo(prefs));
}

}  // namespace
}  // namespace velmora
