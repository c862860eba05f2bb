// Colour commands through dispatch: canonical values, the kind fallback to the custom
// group, group creation with fixed names, positions, and the rows the list skips.
#include <gtest/gtest.h>

#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::answer_text;
using testing::create_client;
using testing::exec_sql;
using testing::TestApp;

// kind defaults to JSON null. The result is returned unchecked so that tests can assert failures
// as well as successes.
Result<std::string> add_color(TestApp& t, const std::string& client, const std::string& name, const std::string& hex,
                              const json::Value& kind = nullptr) {
  json::Value p = {{"client_id", client}, {"name", name}, {"hex", hex}, {"kind", kind}};
  return t.invoke("color_create", json::compact(json::Value{{"payload", p}}));
}

// Returns the groups for a client, each group carrying its colors array.
json::Value palette(TestApp& t, const std::string& client) {
  return answer(t.invoke("colors_for_client", json::compact(json::Value{{"clientId", client}})));
}

TEST(ColorCreate, StoresCanonicalHexRgbAndHsl) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  // Three-digit, hash-prefixed, double-hash-prefixed and whitespace-padded six-digit forms should
  // all canonicalise to #AABBCC.
  for (const char* hex : {"abc", "#abc", "##ABC", " \u00a0#aabbcc\u3000"})
    ASSERT_TRUE(add_color(t, c, "x", hex)) << hex;
  ASSERT_TRUE(add_color(t, c, "Wrap", "#FF0001"));
  ASSERT_TRUE(add_color(t, c, "Lavender", "8f7bf0"));

  auto colors = palette(t, c)[0]["colors"];
  ASSERT_EQ(colors.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(colors[i]["hex"], "#AABBCC");
    EXPECT_EQ(colors[i]["rgb"], json::parse("[170,187,204]").value());
    // #AABBCC is rgb 170,187,204. Its largest channel is blue, which gives hue 210, saturation 25
    // and lightness 73 after rounding.
    EXPECT_EQ(colors[i]["hsl"], json::parse("[210,25,73]").value());
  }
  // #FF0001 has hue 360 − 60·1/255 ≈ 359.76, which rounds to 360 and must wrap to 0.
  EXPECT_EQ(colors[4]["hsl"], json::parse("[0,100,50]").value());  // not 360
  // For 8F7BF0, max 240 and min 123 give lightness ≈ 0.712, shown as 71. Saturation is
  // 117/(510−363) ≈ 0.80, shown as 80. Hue is 60·(20/117+4) ≈ 250.3, shown as 250. The compact
  // form also fixes the colour object's field order.
  EXPECT_EQ(json::compact(colors[5]),
            std::string(R"({"id":)") + json::compact(colors[5]["id"]) +
                R"(,"name":"Lavender","hex":"#8F7BF0","rgb":[143,123,240],"hsl":[250,80,71],"notes":null})");
}

TEST(ColorCreate, InvalidHexWritesNothing) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  // A four-digit value, a non-hex digit, an empty string and an inner space are all refused with
  // the same message.
  for (const char* hex : {"#abcd", "#12345g", "", "# abc"}) {
    auto r = add_color(t, c, "x", hex);
    ASSERT_FALSE(r) << hex;
    EXPECT_EQ(r.error().text(), "Hex-Wert ungültig");
  }
  // No group row exists afterwards, so the hex check runs before any group is created.
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM color_groups"), 0);
}

TEST(ColorCreate, UnknownKindsFallBackToTheCustomGroup) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  // Kind matching is exact. Null, a capitalised value, a value with a leading space, an unknown
  // kind and "custom" itself all land in the one Custom group.
  for (const json::Value& kind : {json::Value(nullptr), json::Value("Primary"), json::Value(" primary"),
                                  json::Value("brand"), json::Value("custom")})
    ASSERT_TRUE(add_color(t, c, "x", "fff", kind));
  auto groups = palette(t, c);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["name"], "Custom");
  EXPECT_EQ(groups[0]["kind"], "custom");
  EXPECT_EQ(groups[0]["colors"].size(), 5u);
}

TEST(ColorCreate, OneGroupPerKindWithItsNameAndConsecutivePositions) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  const std::pair<const char*, const char*> kinds[] = {
      {"primary", "Primary"}, {"secondary", "Secondary"}, {"accent", "Accent"}, {"neutral", "Neutral"}};
  for (auto [kind, name] : kinds) {
    // Colour names are trimmed, so "  first " is stored as "first" and a lone ideographic space
    // becomes an empty name.
    ASSERT_TRUE(add_color(t, c, "  first ", "000", kind));
    ASSERT_TRUE(add_color(t, c, "\u3000", "111", kind));
  }
  // Every kind's group is created at sort 0. Inside each group the two colours take positions 0
  // and 1.
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM color_groups WHERE sort = 0"), 4);
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM colors WHERE sort = 0 AND name = 'first'"), 4);
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM colors WHERE sort = 1 AND name = ''"), 4);
  std::map<std::string, std::string> names;
  for (const auto& g : palette(t, c)) names[g["kind"]] = g["name"];
  for (auto [kind, name] : kinds) EXPECT_EQ(names[kind], name);

  // A third colour of the kind takes the next position.
  std::string last = answer_text(add_color(t, c, "third", "222", "accent"));
  EXPECT_EQ(testing::scalar_sql(t, "SELECT sort FROM colors WHERE id = '" + last + "'"), 2);
}

TEST(ColorCreate, AClientThatDoesNotExistFailsOnTheForeignKey) {
  TestApp t;
  auto r = add_color(t, "nobody", "x", "fff");
  ASSERT_FALSE(r);
  // The missing client surfaces as a foreign key failure prefixed with "group insert:", and no
  // group row remains.
  EXPECT_EQ(r.error().text(), "group insert: FOREIGN KEY constraint failed");
  EXPECT_EQ(testing::scalar_sql(t, "SELECT count(*) FROM color_groups"), 0);
}

TEST(ColorsForClient, SkipsUnreadableRowsAndNarrowsIntegers) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  exec_sql(t,
           "INSERT INTO color_groups(id,client_id,name,kind,sort) VALUES"
           "('g1','" +
               c + "','Imported','brand',0),('g2','" + c + "',x'00','custom',1),('g3','" + c +
               "','Empty','neutral',2);"
               "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l,sort) VALUES"
               "('ok','g1','Odd','#FFFFFF',300,0,0,65537,0,0,0),"
               "('real','g1','R','#000000',1.5,0,0,0,0,0,1),"
               "('null','g1','N','#000000',0,0,0,0,0,0,2);"
               "UPDATE colors SET notes = x'01' WHERE id = 'null';"
               "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) VALUES"
               "('lost','g2','L','#000000',0,0,0,0,0,0);");
  // The rows are inserted directly, bypassing color_create. The kind "brand", which create would
  // map to custom, is still listed as is.
  auto groups = palette(t, c);
  ASSERT_EQ(groups.size(), 2u);  // the group with a blob name goes with its colours
  EXPECT_EQ(groups[0]["kind"], "brand");
  // The row with a real channel value and the row with blob notes are both skipped rather than
  // failing the whole palette, which leaves only "ok".
  ASSERT_EQ(groups[0]["colors"].size(), 1u);
  // 300 reads back as 44 and 65537 as 1. This matches keeping the low 8 bits of each rgb channel
  // and the low 16 bits of each hsl value.
  EXPECT_EQ(groups[0]["colors"][0]["rgb"], json::parse("[44,0,0]").value());
  EXPECT_EQ(groups[0]["colors"][0]["hsl"], json::parse("[1,0,0]").value());
  // The Empty group is still listed, with an empty colors array.
  EXPECT_EQ(groups[1]["colors"], json::Value::array());

  EXPECT_EQ(*t.invoke("colors_for_client", R"({"clientId":"nobody"})"), "[]");
  // Omitting clientId entirely is a decoding error naming the missing key, while an unknown
  // clientId just gives an empty list.
  auto r = t.invoke("colors_for_client", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "invalid args `clientId` for command `colors_for_client`: command colors_for_client missing required key "
            "clientId");
}

TEST(ColorDelete, LeavesTheGroupAndAcceptsUnknownIds) {
  TestApp t;
  std::string c = create_client(t, "Acme");
  std::string id = answer_text(add_color(t, c, "x", "fff", "accent"));
  // Deleting the group's only colour leaves the group in place with no colours, and deleting an
  // unknown id still returns null.
  EXPECT_EQ(*t.invoke("color_delete", json::compact(json::Value{{"id", id}})), "null");
  EXPECT_EQ(*t.invoke("color_delete", R"({"id":"nothing"})"), "null");
  auto groups = palette(t, c);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["colors"], json::Value::array());
}

}  // namespace
}  // namespace velmora
