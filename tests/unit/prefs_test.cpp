// theme_get and theme_set against prefs.json as the user's library holds it.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velmora {
namespace {

using testing::read_file;
using testing::TestApp;
using testing::write_file;

TEST(Prefs, DefaultsWithoutAFile) {
  TestApp t;
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"lavender","theme":"auto"})");
}

TEST(Prefs, SetKeepsOtherKeysAndWritesSortedIndented) {
  TestApp t;
  auto prefs = t.library() / "prefs.json";
  write_file(prefs, R"({"theme":"auto","zoom":1.25,"accent":"violet"})");
  ASSERT_EQ(*t.invoke("theme_set", R"({"theme":"dark"})"), "null");
  EXPECT_EQ(read_file(prefs), "{\n  \"accent\": \"violet\",\n  \"theme\": \"dark\",\n  \"zoom\": 1.25\n}");
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"violet","theme":"dark","zoom":1.25})");
  // Values are not checked.
  ASSERT_TRUE(t.invoke("theme_set", R"({"theme":"sepia"})"));
  EXPECT_EQ(*t.invoke("theme_get"), R"({"accent":"violet","theme":"sepia","zoom":1.25})");
}

TEST(Prefs, OddContents) {
  TestApp t;
  auto prefs = t.library() / "prefs.json";

  write_file(prefs, "[1, 2]");
  EXPECT_EQ(*t.invoke("theme_get"), "[1,2]");
  auto r = t.invoke("theme_set", R"({"theme":"dark"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(prefs), "[1, 2]");
  ASSERT_TRUE(t.invoke("theme_set", "{}"));
  EXPECT_EQ(read_file(prefs), "[\n  1,\n  2\n]");

  write_file(prefs, "null");
  EXPECT_EQ(*t.invoke("theme_get"), "null");
  ASSERT_TRUE(t.invoke("theme_set", R"({"accent":"indigo"})"));
  EXPECT_EQ(read_file(prefs), "{\n  \"accent\": \"indigo\"\n}");

  write_file(prefs, "{\"theme\": ");
  auto get = t.invoke("theme_get");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().text(), "EOF while parsing a value at line 1 column 10");
  auto set = t.invoke("theme_set", R"({"theme":"dark"})");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), get.error().text());
  EXPECT_EQ(read_file(prefs), "{\"theme\": ");
}

TEST(Prefs, NeitherKeyRewritesAnAbsentFileAsEmptyObject) {
  TestApp t;
  ASSERT_TRUE(t.invoke("theme_set"));
  EXPECT_EQ(read_file(t.library() / "prefs.json"), "{}");
}

TEST(Prefs, AnUnreadableFileIsReportedWithTheSystemText) {
  TestApp t;
  std::filesystem::create_directories(t.library() / "prefs.json");
  auto r = t.invoke("theme_get");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("(os error 21)"), std::string::npos) << r.error().text();
}

}  // namespace
}  // namespace velmora
