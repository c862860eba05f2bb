// The library search: stage order and the limit, prefix and diacritic matching, the colour
// LIKE rules, queries the full-text engine would misread, and the limit bound.
#include <gtest/gtest.h>

#include "search/search.h"
#include "support/library_helpers.h"

namespace velmora {
namespace {

using testing::answer;
using testing::exec_sql;
using testing::TestApp;

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    exec_sql(t_,
             "INSERT INTO clients(id,name,short_name,slug,category) VALUES"
             "('c1','Müller Bäckerei','MB','muller-backerei','Food'),"
             "('c2','Rock and Roll Records','RRR','rock-and-roll-records',NULL),"
             "('c3','Acme-Corp','ACX','acme-corp','Industrie'),"
             "('c4','Acme Labs','AL','acme-labs',NULL),"
             "('c5','Acme Foods','AF','acme-foods','Food');"
             "INSERT INTO assets(id,client_id,kind,name,format,sha256) VALUES"
             "('a1','c4','logo','acme-logo.svg','SVG','s'),"
             "('a2','c4','font','Acme Sans','TTF','s'),"
             "('a3','c1','icon','Brezel','PNG','s');"
             "INSERT INTO color_groups(id,client_id,name,kind) VALUES('g1','c4','Custom','custom');"
             "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) VALUES"
             "('k1','g1','Deep RED','#8F7BF0',0,0,0,0,0,0),"
             "('k2','g1','acme blue','#0000FF',0,0,0,0,0,0),"
             "('k3','g1','50% grey','#808080',0,0,0,0,0,0),"
             "('k4','g1','Wow!!!','#123456',0,0,0,0,0,0),"
             "('k5','g1','dark red','#AA0000',0,0,0,0,0,0);");
  }

  // Runs search::run under the lock, recording the statements it starts.
  Result<std::vector<model::SearchHit>> run(const std::string& q, int64_t limit = 40) {
    auto g = t_.app().state()->db.lock();
    statements_.clear();
    sqlite3_trace_v2(**g, SQLITE_TRACE_STMT, &Search::trace, &statements_);
    auto hits = search::run(**g, q, limit);
    sqlite3_trace_v2(**g, 0, nullptr, nullptr);
    return hits;
  }

  std::vector<std::string> ids(const std::string& q, int64_t limit = 40) {
    auto hits = run(q, limit);
    EXPECT_TRUE(hits) << q << ": " << hits.error().text();
    std::vector<std::string> out;
    if (hits)
      for (const auto& h : *hits) out.push_back(h.id);
    return out;
  }

  static int trace(unsigned, void* ctx, void* stmt, void*) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }

  // Which tables the recorded statements searched, in order.
  std::string stages() const {
    std::string out;
    for (const auto& s : statements_) {
      if (s.find("FROM clients_fts") != std::string::npos) out += "clients ";
      if (s.find("FROM assets_fts") != std::string::npos) out += "assets ";
      if (s.find("FROM colors col") != std::string::npos) out += "colors ";
    }
    return out;
  }

  TestApp t_;
  std::vector<std::string> statements_;
};

using Ids = std::vector<std::string>;

TEST_F(Search, BlankQueriesRunNoStatement) {
  for (const char* q : {"", "   ", "\u3000\t\u00a0"}) {
    EXPECT_EQ(ids(q), Ids{});
    EXPECT_EQ(stages(), "") << q;
  }
}

TEST_F(Search, StagesAreCutByTheLimit) {
  auto sorted = [](Ids v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Three clients match "acme"; limit 2 stops after the client stage.
  auto two = ids("acme", 2);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(stages(), "clients ");
  // Limit 4: three clients, one asset, no colour statement.
  auto four = ids("acme", 4);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(sorted({four[0], four[1], four[2]}), (Ids{"c3", "c4", "c5"}));
  EXPECT_TRUE(four[3] == "a1" || four[3] == "a2");
  EXPECT_EQ(stages(), "clients assets ");
  // Room for everything: clients, then assets, then the colour whose name holds "acme".
  auto all = ids("acme");
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(sorted({all[3], all[4]}), (Ids{"a1", "a2"}));
  EXPECT_EQ(all[5], "k2");
  EXPECT_EQ(stages(), "clients assets colors ");
  // Limit 0 runs the client statement with limit 0 and returns nothing.
  EXPECT_EQ(ids("acme", 0), Ids{});
  EXPECT_EQ(stages(), "clients ");
}

TEST_F(Search, HitsCarryTheirFields) {
  auto hits = *run("labs");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(model::to_json(hits[0]),
            R"({"kind":"client","id":"c4","label":"Acme Labs","sub":null,"client_id":"c4","swatch":null})");
  hits = *run("brezel");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(model::to_json(hits[0]),
            R"({"kind":"asset","id":"a3","label":"Brezel","sub":"icon","client_id":"c1","swatch":null})");
  hits = *run("wow");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(model::to_json(hits[0]),
            R"({"kind":"color","id":"k4","label":"Wow!!!","sub":"#123456","client_id":"c4","swatch":"#123456"})");
}

TEST_F(Search, PrefixCaseAndDiacriticMatching) {
  struct Case {
    const char* q;
    Ids ids;
  } cases[] = {
      {"mb", {"c1"}},                                // prefix of the short name
      {"MÜLLER", {"c1"}},                            // letter case
      {"muller back", {"c1"}},                       // diacritics, and both words must begin tokens
      {"bäck müll", {"c1"}},   {"muller labs", {}},  // no client has both
      {"industr", {"c3"}},                           // category
      {"ttf", {"a2"}},                               // asset format
  };
  for (const auto& c : cases) EXPECT_EQ(ids(c.q), c.ids) << c.q;
}

TEST_F(Search, OperatorWordsAndPunctuationAreSearchedAsText) {
  struct Case {
    const char* q;
    Ids ids;
    const char* stages;
  } cases[] = {
      {"acme-corp", {"c3"}, "clients assets colors "},  // a phrase, not a column filter
      {"-corp", {"c3"}, "clients assets colors "},
      {"-", {}, "clients assets colors "},
      {"rock AND roll", {"c2"}, "clients assets colors "},
      {"rock OR", {}, "clients assets colors "},  // "OR" is a word: no token starts with it
      {"NOT rock", {}, "clients assets colors "},
      {"\"acme labs\"", {"c4"}, "clients assets colors "},
      {"labs*", {"c4"}, "clients assets colors "},
      {"acme:labs", {}, "clients assets colors "},       // the colon goes without splitting: no column filter
      {"!!!", {"k4"}, "colors "},                        // every word vanishes: colours only
      {"%", {"k1", "k2", "k3", "k4", "k5"}, "colors "},  // and "%" matches every colour name
  };
  for (const auto& c : cases) {
    auto r = run(c.q);
    ASSERT_TRUE(r) << c.q << ": " << r.error().text();
    Ids got;
    for (const auto& h : *r) got.push_back(h.id);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.ids) << c.q;
    EXPECT_EQ(stages(), c.stages) << c.q;
  }
}

TEST_F(Search, ColourPatterns) {
  auto sorted_ids = [&](const std::string& q) {
    auto v = ids(q);
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted_ids("red"), (Ids{"k1", "k5"}));  // name in any ASCII case
  EXPECT_EQ(sorted_ids("8f7b"), (Ids{"k1"}));       // lower-case hex through the upper-cased pattern
  EXPECT_EQ(sorted_ids("50%"), (Ids{"k3"}));
  EXPECT_EQ(sorted_ids("d_rk"), (Ids{"k5"}));   // "_" is a wildcard, also from the user
  EXPECT_EQ(sorted_ids("deep "), (Ids{"k1"}));  // the blank is part of the name pattern
  EXPECT_EQ(sorted_ids("red "), Ids{});
}

TEST_F(Search, LimitIsBroughtIntoItsBound) {
  exec_sql(t_,
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100) "
           "INSERT INTO colors(id,group_id,name,hex,rgb_r,rgb_g,rgb_b,hsl_h,hsl_s,hsl_l) "
           "SELECT 'many' || i, 'g1', 'many', '#000000', 0,0,0,0,0,0 FROM n");
  EXPECT_EQ(ids("many", -1), Ids{});  // SQLite would read a negative LIMIT as none
  EXPECT_EQ(ids("many", std::numeric_limits<int64_t>::min()), Ids{});
  EXPECT_EQ(ids("many", std::numeric_limits<int64_t>::max()).size(), static_cast<size_t>(search::kMaxLimit));
  EXPECT_EQ(ids("many", 7).size(), 7u);
}

TEST_F(Search, FailingRowEndsTheSearch) {
  exec_sql(t_, "INSERT INTO clients(id,name,short_name,slug) VALUES('bad',x'41','B','bad')");
  exec_sql(t_, "INSERT INTO clients_fts(rowid,name) SELECT rowid,'broken' FROM clients WHERE id = 'bad'");
  auto r = run("broken");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid column type Blob at index: 1, name: name");
}

TEST_F(Search, SearchGlobalCommand) {
  EXPECT_EQ(answer(t_.invoke("search_global", R"({"q":"labs","limit":null})")).size(), 1u);
  EXPECT_EQ(answer(t_.invoke("search_global", R"({"q":"acme","limit":1})")).size(), 1u);
  EXPECT_EQ(*t_.invoke("search_global", R"({"q":"acme","limit":-5})"), "[]");
  struct Case {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"limit":3})", "invalid args `q` for command `search_global`: command search_global missing required key q"},
      {R"({"q":"a","limit":1.5})",
       "invalid args `limit` for command `search_global`: invalid type: floating point `1.5`, expected i64"},
      {R"({"q":"a","limit":9223372036854775808})",
       "invalid args `limit` for command `search_global`: invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    auto r = t_.invoke("search_global", c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace velmora
