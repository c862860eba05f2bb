// The three search stages over one locked connection.
#include "search/search.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode.h"
#include "db/rows.h"
#include "db/statement.h"
#include "json/text_writer.h"

namespace velmora::search {
namespace {

// Matches the term string against the client index, joins back to clients by rowid, and stops
// after ?2 rows.
constexpr const char* kClientStage =
    "SELECT c.id, c.name, c.category, c.slug\n"
    "FROM clients_fts f\n"
    "JOIN clients c ON c.rowid = f.rowid\n"
    "WHERE clients_fts MATCH ?1\n"
    "LIMIT ?2";

constexpr const char* kAssetStage =
    "SELECT a.id, a.name, a.kind, a.client_id\n"
    "FROM assets_fts f\n"
    "JOIN assets a ON a.rowid = f.rowid\n"
    "WHERE assets_fts MATCH ?1\n"
    "LIMIT ?2";

// Not full text: a case-insensitive substring match on the name, or a match of the hex pattern.
// Each colour's client comes from its group.
constexpr const char* kColorStage =
    "SELECT col.id, col.name, col.hex, g.client_id\n"
    "FROM colors col\n"
    "JOIN color_groups g ON g.id = col.group_id\n"
    "WHERE col.name LIKE ?1 COLLATE NOCASE OR col.hex LIKE ?2\n"
    "LIMIT ?3";

// A negative code point is never kept. Besides alphanumerics, only "-" and "_" survive, so "a.b"
// becomes one word, "ab".
bool keeps(int32_t c) { return c == '-' || c == '_' || (c >= 0 && unicode::is_alnum(static_cast<char32_t>(c))); }

// Runs one stage: binds, then appends one hit per row through `map`. A row that cannot be
// read, or a failing step, fails the search.
template <class Bind, class Map>
Result<void> stage(sqlite3* conn, const char* sql, Bind bind, Map map, std::vector<model::SearchHit>& hits) {
  // A failed prepare fails the search before anything binds. Rows are appended after earlier
  // stages' hits, which keeps the stage order.
  auto stmt = db::Statement::prepare(conn, sql);
  if (!stmt) return fail(stmt.error());
  bind(*stmt);
  return db::for_each_row_strict(*stmt, db::append_to(hits, map));
}

Result<model::SearchHit> client_hit(const db::Statement& s) {
  db::Columns col(s);
  std::string id = col.text(0);
  std::string name = col.text(1);
  std::optional<std::string> category = col.opt_text(2);
  // The client's id serves as both the hit id and its client_id; a client hit has no swatch.
  return col.result(model::SearchHit{"client", id, std::move(name), std::move(category), id, std::nullopt});
}

Result<model::SearchHit> asset_hit(const db::Statement& s) {
  db::Columns col(s);
  // For an asset, the sub text is its kind and the client id is column 3.
  model::SearchHit hit{"asset", col.text(0), col.text(1), col.text(2), col.text(3), std::nullopt};
  return col.result(std::move(hit));
}

Result<model::SearchHit> color_hit(const db::Statement& s) {
  db::Columns col(s);
  std::string id = col.text(0);
  std::string name = col.text(1);
  std::string hex = col.text(2);
  std::string client = col.text(3);
  // The hex value is used twice: as the sub text and as the swatch.
  return col.result(model::SearchHit{"color", std::move(id), std::move(name), hex, std::move(client), hex});
}

}  // namespace

std::string fts_prefix_terms(std::string_view q) {
  std::string out, word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += '"';
    out += word;
    out += "\"*";
    word.clear();
  };
  for (size_t i = 0; i < q.size();) {
    size_t start = i;
    // next_code_point moves i past one code point. The word takes the original bytes from start to
    // i, so multibyte characters are kept whole.
    int32_t c = unicode::next_code_point(q, i);
    if (c >= 0 && unicode::is_white_space(static_cast<char32_t>(c)))
      flush();
    else if (keeps(c))
      word.append(q.substr(start, i - start));
  }
  // Writes the last word, which no trailing white space flushed. For example, "foo bar!" gives
  // "foo"* "bar"*.
  flush();
  return out;
}

Result<std::vector<model::SearchHit>> run(sqlite3* conn, std::string_view q, int64_t limit) {
  // After clamping, a limit of 0 runs statements that each return no rows.
  limit = std::clamp<int64_t>(limit, 0, kMaxLimit);
  std::vector<model::SearchHit> hits;
  // A blank query returns before any statement is prepared.
  if (unicode::trim(q).empty()) return hits;
  // Recomputed on each call, so it reflects the hits of every stage run so far.
  auto room = [&] { return limit - static_cast<int64_t>(hits.size()); };

  const std::string terms = fts_prefix_terms(q);
  if (!terms.empty()) {
    auto r = stage(
        conn, kClientStage, [&](db::Statement& s) { s.bind(1, std::string_view(terms)).bind(2, limit); }, client_hit,
        hits);
    if (!r) return fail(r.error());
    if (room() <= 0) return hits;
    // The asset cap is fixed from the hits so far. For example, limit 40 with 12 client hits gives
    // 28.
    const int64_t left = room();
    r = stage(
        conn, kAssetStage, [&](db::Statement& s) { s.bind(1, std::string_view(terms)).bind(2, left); }, asset_hit,
        hits);
    if (!r) return fail(r.error());
  }
  // Also reached directly when every word vanished and the full-text stages were skipped.
  if (room() <= 0) return hits;

  // The whole query is used untrimmed and unsplit, wrapped as a substring pattern.
  const std::string by_name = fmt::format("%{}%", q);
  // The hex pattern is matched against the upper-cased query.
  const std::string by_hex = fmt::format("%{}%", unicode::to_upper(q));
  const int64_t left = room();
  auto r = stage(
      conn, kColorStage,
      [&](db::Statement& s) { s.bind(1, std::string_view(by_name)).bind(2, std::string_view(by_hex)).bind(3, left); },
      color_hit, hits);
  if (!r) return fail(r.error());
  return hits;
}

// Written straight to text: the palette searches on every key stroke, and building a JSON
// value per hit would cost more than the search itself.
std::string hits_json(const std::vector<model::SearchHit>& hits) {
  std::string out = "[";
  // Reserves a rough 160 bytes per hit to avoid repeated regrowth.
  out.reserve(hits.size() * 160);
  for (const auto& h : hits) {
    // A comma goes before every object except the first, since the string holds only "[" until
    // then.
    if (out.size() > 1) out += ',';
    out += "{\"kind\":";
    json::append_string(out, h.kind);
    out += ",\"id\":";
    json::append_string(out, h.id);
    out += ",\"label\":";
    json::append_string(out, h.label);
    out += ",\"sub\":";
    json::append_optional(out, h.sub);
    out += ",\"client_id\":";
    json::append_optional(out, h.client_id);
    out += ",\"swatch\":";
    json::append_optional(out, h.swatch);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace velmora::search
