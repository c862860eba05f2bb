// The JSON reader's strictness and messages, and the compact writer's escaping.
#include <gtest/gtest.h>

#include "json/json.h"
#include "model/records.h"

namespace velmora::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  model::SearchHit h{"client", "id", "a\"b\\c\n\t\x01\x1f\b\f\r/\x7f é", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(model::to_json(h),
            "{\"kind\":\"client\",\"id\":\"id\",\"label\":\"a\\\"b\\\\c\\n\\t\\u0001\\u001f\\b\\f\\r/\x7f é\","
            "\"sub\":null,\"client_id\":null,\"swatch\":null}");
}

// Only five fields are set, so the expected text also pins the defaults: null for unset optional
// text, false for the flags, [] for tags and 0 for asset_count. Keys come in the record's own
// order, not sorted.
TEST(JsonWriter, ClientHasAllFourteenKeysInOrder) {
  model::Client c;
  c.id = "01";
  c.name = "Acme";
  c.short_name = "AC";
  c.slug = "acme";
  c.status = "active";
  c.created_at = c.updated_at = "2026-01-01 10:00:00";
  EXPECT_EQ(model::to_json(c),
            "{\"id\":\"01\",\"name\":\"Acme\",\"short_name\":\"AC\",\"slug\":\"acme\",\"category\":null,"
            "\"status\":\"active\",\"brand_color\":null,\"favorite\":false,\"pinned\":false,\"notes\":null,"
            "\"tags\":[],\"asset_count\":0,\"created_at\":\"2026-01-01 10:00:00\",\"updated_at\":\"2026-01-01 "
            "10:00:00\"}");
}

TEST(JsonWriter, ColorValuesAreArraysAndAbsentClientIsNull) {
  model::Color c{"c1", "Lavender", "#8F7BF0", {143, 123, 240}, {250, 80, 71}, std::nullopt};
  EXPECT_EQ(model::to_json(c),
            "{\"id\":\"c1\",\"name\":\"Lavender\",\"hex\":\"#8F7BF0\",\"rgb\":[143,123,240],\"hsl\":[250,80,71],"
            "\"notes\":null}");
  // An empty optional record is written as null and an empty list as [], with no spaces.
  EXPECT_EQ(model::to_json(std::optional<model::Client>()), "null");
  EXPECT_EQ(model::to_json(std::vector<model::Asset>()), "[]");
}

// Keys are sorted at every depth, so the nested b and a swap while array order is kept; each level
// adds two spaces and the text ends at the closing brace.
TEST(JsonWriter, PrettySortedHasTwoSpacesAndNoFinalNewline) {
  auto v = parse(R"({"theme":"dark","accent":"violet","z":[1,{"b":1,"a":2}]})");
  ASSERT_TRUE(v);
  EXPECT_EQ(pretty_sorted(*v),
            "{\n  \"accent\": \"violet\",\n  \"theme\": \"dark\",\n  \"z\": [\n    1,\n    {\n      \"a\": 2,\n"
            "      \"b\": 1\n    }\n  ]\n}");
}

TEST(JsonReader, KeepsDuplicateKeysAndLooksUpTheLast) {
  auto v = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  // Both members with the same name are kept, so the object has two, and member() returns the
  // later one.
  EXPECT_EQ(v->size(), 2u);
  EXPECT_EQ(*member(*v, "a"), 2);
}

// Columns count from 1 and point at the offending character, e.g. the ']' of "[1,]" is column 4;
// when input ends, they point at the last character read, so empty input gives column 0.
TEST(JsonReader, ReportsProblemWithPosition) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"a\\q\"", "invalid escape at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().text(), c.error) << c.text;
  }
}

TEST(JsonReader, DecodesEscapesAndNumbers) {
  // The surrogate pair joins into one code point, and 2^64-1 fits only an unsigned value.
  // describe() prints a whole float with ".0".
  auto v = parse(R"(["\u00e9\ud83d\ude00\/", -5, 18446744073709551615, 1.5e2])");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], "é😀/");
  EXPECT_TRUE((*v)[1].is_number_integer());
  EXPECT_TRUE((*v)[2].is_number_unsigned());
  EXPECT_TRUE((*v)[3].is_number_float());
  EXPECT_EQ(describe((*v)[1]), "integer `-5`");
  EXPECT_EQ(describe((*v)[3]), "floating point `150.0`");
  EXPECT_EQ(describe(Value("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe(Value::array()), "sequence");
  EXPECT_EQ(describe(Value::object()), "map");
  EXPECT_EQ(describe(Value(nullptr)), "null");
  EXPECT_EQ(describe(Value(true)), "boolean `true`");
}

// A raw byte that is not UTF-8, an unescaped newline and a lone high-surrogate escape are each
// refused.
TEST(JsonReader, RefusesInvalidUtf8AndRawControlCharacters) {
  EXPECT_FALSE(parse("\"\xff\""));
  EXPECT_FALSE(parse("\"a\nb\""));
  EXPECT_FALSE(parse("\"\\ud800\""));
}

}  // namespace
}  // namespace velmora::json
