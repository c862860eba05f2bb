// The library search: clients and assets through their full-text indexes, every query word
// taken as a prefix, then colours by substring of name or hex value.
//
// Guarantees: at most `limit` hits, in stage order (clients, assets, colours); each stage
// asks SQLite for no more than the room still left. `limit` is first brought into
// 0..kMaxLimit, so neither a negative limit (which SQLite would read as "no limit") nor a
// huge one can make the search unbounded. Every non-blank query gives a valid full-text
// query. The caller holds the connection lock around the whole call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/records.h"

namespace velmora::search {

inline constexpr int64_t kDefaultLimit = 40;
inline constexpr int64_t kMaxLimit = 1000;

// The full-text term string of a query: the query split at runs of White_Space, each word
// reduced to its alphanumeric characters, "-" and "_", empty words dropped, and each
// remaining word written as a quoted phrase prefix ("word"*), joined by one blank. Quoting
// keeps "-", "AND", "OR" and "NOT" from being read as operators; the words need no
// escaping, since none can hold a quotation mark. Empty when every word vanishes.
std::string fts_prefix_terms(std::string_view q);

// The search. A query that is blank after trimming gives no hits and runs no statement; a
// query whose words all vanish skips the full-text stages and searches the colours only.
// The first failing statement or unreadable row ends the search with the database error.
Result<std::vector<model::SearchHit>> run(sqlite3* conn, std::string_view q, int64_t limit);

// The hits as the command result: a compact array of SearchHit objects with their fields
// in declaration order, the same bytes as model::to_json.
std::string hits_json(const std::vector<model::SearchHit>& hits);

}  // namespace velmora::search
