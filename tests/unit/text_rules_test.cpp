// The pure text and colour rules of the library commands: slugs, White_Space trimming,
// asset formats and names, hex normalisation, HSL arithmetic and full-text term strings.
#include <gtest/gtest.h>

#include "base/unicode.h"
#include "commands/text.h"
#include "model/color_values.h"
#include "search/search.h"

namespace velmora {
namespace {

TEST(Slugify, NonAsciiNamesAndSeparators) {
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {
      {"Äpfel & Co", "pfel-co"},
      {"Müller GmbH", "m-ller-gmbh"},
      {"Straße 12", "stra-e-12"},
      {"ACME", "acme"},
      {"\u0130stanbul", "i-stanbul"},  // İ lower-cases to i + U+0307
      {"\u212Aelvin", "kelvin"},       // the Kelvin sign lower-cases to k
      {"--Acme--  2--", "acme-2"},
      {"Ωμέγα", ""},
      {"&!? \u00A0", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::slugify(c.name), c.slug) << c.name;
}

TEST(Unicode, TrimRemovesWhiteSpaceOnlyAtTheEnds) {
  // Tab to CR, NEL, NBSP, ogham space, en quad .. hair space, line/paragraph separators,
  // narrow NBSP, medium math space, ideographic space.
  const std::string ws = "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2005\u200A\u2028\u2029\u202F\u205F\u3000";
  EXPECT_EQ(unicode::trim(ws + "Acme\u3000Co" + ws), "Acme\u3000Co");
  EXPECT_EQ(unicode::trim(ws), "");
  // Not White_Space: zero width space and the byte-order mark stay.
  EXPECT_EQ(unicode::trim("\u200BAcme\uFEFF"), "\u200BAcme\uFEFF");
}

TEST(Unicode, LossyReplacesIllFormedBytes) {
  EXPECT_EQ(unicode::lossy("/home/a\xFF"
                           "b/\xC3"),
            "/home/a\uFFFDb/\uFFFD");
  EXPECT_EQ(unicode::lossy("Müller"), "Müller");
}

TEST(AssetNaming, FormatFromTheExtension) {
  struct Case {
    const char* path;
    const char* format;
  } cases[] = {
      {"/tmp/logo.svg", "SVG"},
      {"/tmp/Brand.Final.pdf", "PDF"},
      {"/tmp/README", "BIN"},
      {"/tmp/.hidden", "BIN"},
      {"/tmp/name.", ""},
      {"/tmp/..odd", "ODD"},
      {"/tmp/font.straße", "STRASSE"},  // full upper-case mapping
      {"/tmp/a.tar.gz/", "GZ"},
      {"/tmp/file.ttf/.", "TTF"},
      {"/tmp/dir.d/..", "BIN"},
      {"/", "BIN"},
      {"/tmp/x.\xFF", "BIN"},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::asset_format(c.path), c.format) << c.path;
}

TEST(AssetNaming, NameGivenElseFileNameElseUnbenannt) {
  EXPECT_EQ(commands::asset_name(std::string(""), "/tmp/logo.svg"), "");
  EXPECT_EQ(commands::asset_name(std::string("Logo"), "/tmp/logo.svg"), "Logo");
  EXPECT_EQ(commands::asset_name(std::nullopt, "/tmp/logo.svg"), "logo.svg");
  EXPECT_EQ(commands::asset_name(std::nullopt, "/tmp/.."), "unbenannt");
  EXPECT_EQ(commands::asset_name(std::nullopt, "/tmp/\xFF.svg"), "unbenannt");
}

TEST(ColorValues, NormalizeHex) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {" ##abc ", "#AABBCC"},    {"8f7bf0", "#8F7BF0"},   {"\u3000#aabbcc\u00A0", "#AABBCC"},
      {"ABC", "#AABBCC"},        {"#abcd", std::nullopt}, {"#ggg", std::nullopt},
      {"", std::nullopt},        {"# abc", std::nullopt}, {"#12345g", std::nullopt},
      {"#\u20AC", std::nullopt},  // three bytes, one character: passes the length test only
      {"0x1234", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(model::normalize_hex(c.in), c.out) << c.in;
  EXPECT_EQ(model::expand_short_hex("abc"), "aabbcc");
}

TEST(ColorValues, WorkedRgbAndHslValues) {
  struct Case {
    const char* hex;
    std::array<uint8_t, 3> rgb;
    std::array<uint16_t, 3> hsl;
  } cases[] = {
      {"#8F7BF0", {143, 123, 240}, {250, 80, 71}},
      {"#AABBCC", {170, 187, 204}, {210, 25, 73}},
      {"#FF0001", {255, 0, 1}, {0, 100, 50}},  // hue 359.76 rounds to 360 and wraps
      {"#808080", {128, 128, 128}, {0, 0, 50}},
      {"#FFFFFF", {255, 255, 255}, {0, 0, 100}},
      {"#000000", {0, 0, 0}, {0, 0, 0}},
      {"#FF00FF", {255, 0, 255}, {300, 100, 50}},  // red and blue tie: the red branch
      {"#00FF00", {0, 255, 0}, {120, 100, 50}},
      {"#0000FF", {0, 0, 255}, {240, 100, 50}},
  };
  for (const auto& c : cases) {
    auto rgb = model::hex_to_rgb(c.hex);
    EXPECT_EQ(rgb, c.rgb) << c.hex;
    EXPECT_EQ(model::rgb_to_hsl(rgb[0], rgb[1], rgb[2]), c.hsl) << c.hex;
  }
}

TEST(FtsPrefixTerms, EveryWordBecomesAQuotedPrefix) {
  struct Case {
    const char* q;
    const char* terms;
  } cases[] = {
      {"acme   corp", R"("acme"* "corp"*)"},
      {"  c++  ", R"("c"*)"},
      {"v1.2", R"("v12"*)"},
      {"#8F7BF0", R"("8F7BF0"*)"},
      {"Müller 東京 x²", R"("Müller"* "東京"* "x²"*)"},
      {"a-b AND or NOT", R"("a-b"* "AND"* "or"* "NOT"*)"},
      {"foo\u3000bar", R"("foo"* "bar"*)"},
      {"\"quoted\" (x)", R"("quoted"* "x"*)"},
      {"... !!! ???", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(search::fts_prefix_terms(c.q), c.terms) << c.q;
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The search result is written without building JSON values; it must stay byte for byte
// the declared-record form.
TEST(HitsJson, MatchesTheRecordWriter) {
  std::vector<model::SearchHit> hits = {
      {"client", "c1", "Acme \"Q\" \\ /", std::nullopt, "c1", std::nullopt},
      {"asset", "a1", "line\nbreak\ttab\x01\x1f\x7f", "logo", "c1", std::nullopt},
      {"color", "k1", "Müller 東京 \u2028", "#8F7BF0", "c1", "#8F7BF0"},
      {"asset", "a2", "bad \xFF\xC3 utf8", std::string("\b\f\r"), std::nullopt, std::string("")},
  };
  EXPECT_EQ(search::hits_json(hits), model::to_json(hits));
  EXPECT_EQ(search::hits_json({}), "[]");
  EXPECT_EQ(search::hits_json({hits[0]}), model::to_json(std::vector<model::SearchHit>{hits[0]}));
}

}  // namespace
}  // namespace velmora
