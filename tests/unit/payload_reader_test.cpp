// The payload readers: object and array forms, and every message they can give.
#include <gtest/gtest.h>

#include "commands/payloads.h"
#include "json/json.h"

namespace velmora::commands {
namespace {

// Parses the text, then reads it into a default-built T. Errors from either step come back in the
// same Result, so a test can compare parser and reader messages alike.
template <class T>
Result<T> read(const char* text) {
  auto v = json::parse(text);
  if (!v) return fail(v.error());
  T out;
  if (auto r = read_value(*v, out); !r) return fail(r.error());
  return out;
}

TEST(PayloadReader, ObjectAndArrayFormsReadAlike) {
  // An explicit null for an optional member reads as absent, and unknown keys such as color and
  // shortName are ignored. The array form takes the four fields by position.
  for (const char* text :
       {R"({"name":"Acme","short_name":"AC"})", R"({"name":"Acme","short_name":"AC","category":null})",
        R"({"name":"Acme","short_name":"AC","color":"#fff","shortName":"X"})", R"(["Acme","AC",null,null])"}) {
    auto c = read<CreateClient>(text);
    ASSERT_TRUE(c) << text << ": " << c.error().text();
    EXPECT_EQ(c->name, "Acme");
    EXPECT_EQ(c->short_name, "AC");
    EXPECT_FALSE(c->category);
    EXPECT_FALSE(c->brand_color);
  }
  auto u = read<UpdateClient>(R"({"id":"x","favorite":true,"pinned":false,"notes":"n"})");
  ASSERT_TRUE(u);
  // Optional flags tell an explicit false apart from an absent value.
  EXPECT_EQ(u->favorite, std::optional<bool>(true));
  EXPECT_EQ(u->pinned, std::optional<bool>(false));
  EXPECT_EQ(u->notes, std::optional<std::string>("n"));
}

// In the array form a short array names the expected count, while a long one only says fewer.
// shortName is not taken for short_name. Duplicate keys are refused here although the JSON parser
// keeps them.
TEST(PayloadReader, Messages) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"name":"Acme"})", "missing field `short_name`"},
      {R"({"shortName":"AC","name":"Acme"})", "missing field `short_name`"},
      {R"({"short_name":"AC"})", "missing field `name`"},
      {R"(["Acme","AC"])", "invalid length 2, expected struct CreateClient with 4 elements"},
      {R"(["Acme","AC",null,null,5])", "invalid length 5, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct CreateClient"},
      {"\"x\"", "invalid type: string \"x\", expected struct CreateClient"},
      {"true", "invalid type: boolean `true`, expected struct CreateClient"},
      {"7", "invalid type: integer `7`, expected struct CreateClient"},
      // type errors of present members come before missing fields
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      // members are visited in ascending key order: name before short_name
      {R"({"short_name":1,"name":2.5})", "invalid type: floating point `2.5`, expected a string"},
      {R"({"name":"a","name":"b","short_name":"c"})", "duplicate field `name`"},
      {R"({"name":"a","short_name":"c","category":null,"category":"x"})", "duplicate field `category`"},
      {R"([1,"AC",null,null])", "invalid type: integer `1`, expected a string"},
      {R"({"name":[],"short_name":"c"})", "invalid type: sequence, expected a string"},
      {R"({"name":{},"short_name":"c"})", "invalid type: map, expected a string"},
  };
  // Each message is compared in full, so any change of wording in the reader shows up here.
  for (const auto& c : cases) {
    auto r = read<CreateClient>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

// Each record names itself in its messages, and the array form of UpdateClient needs all eight
// fields.
TEST(PayloadReader, OtherRecordsNameThemselves) {
  auto u = read<UpdateClient>(R"({"favorite":true})");
  EXPECT_EQ(u.error().text(), "missing field `id`");
  u = read<UpdateClient>(R"({"id":"x","favorite":"yes"})");
  EXPECT_EQ(u.error().text(), "invalid type: string \"yes\", expected a boolean");
  u = read<UpdateClient>("[\"x\"]");
  EXPECT_EQ(u.error().text(), "invalid length 1, expected struct UpdateClient with 8 elements");
  // A value that is neither object nor array is refused with its described type, as for
  // CreateClient.
  auto c = read<CreateColor>("false");
  EXPECT_EQ(c.error().text(), "invalid type: boolean `false`, expected struct CreateColor");
  auto a = read<AddAssetFile>(R"({"client_id":"c","kind":"logo"})");
  EXPECT_EQ(a.error().text(), "missing field `source_path`");
  // The array form of AddAssetFile takes five slots, with source_path fourth.
  a = read<AddAssetFile>(R"(["c","logo",null,"/x",null])");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->source_path, "/x");
}

}  // namespace
}  // namespace velmora::commands
