// The two phases of a package import. Member names are only ever looked up in the
// archive; the only files written are content-store files, named by the digest of the
// bytes written to them, and the only ones removed are those this import added.
#include "package/import.h"

#include <fmt/format.h>

#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "db/access.h"
#include "db/color_rows.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "json/json.h"
#include "package/format.h"
#include "package/members.h"
#include "package/reader.h"
#include "storage/storage.h"

namespace velmora::package {
namespace {

namespace fs = std::filesystem;
using db::Statement;

constexpr const char* kDeleteClientSql = "DELETE FROM clients WHERE id = ?1";
constexpr const char* kInsertClientSql =
    "INSERT INTO clients (id, name, short_name, slug, category, status, brand_color, notes) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kInsertGroupSql =
    "INSERT INTO color_groups (id, client_id, name, kind, sort) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr const char* kInsertAssetSql =
    "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, metadata_json, sort)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
constexpr const char* kNamedSql = "SELECT 1 FROM assets WHERE sha256 = ?1 LIMIT 1";

// How often an import is prepared again when content files it relies on keep leaving the
// store under it, before it gives up.
constexpr int kAttempts = 3;

constexpr std::string_view kDocuments[] = {"manifest.json", "client.json", "colors.json",
                                           "logos.json",    "fonts.json",  "icons.json"};

// The documents as import reads them: the manifest strictly, the others leniently (a
// document that cannot be read counts as absent).
struct Documents {
  Manifest manifest;
  std::optional<json::Value> client;
  json::Value colors;
  json::Value lists[3];  // in the order of kAssetKinds
};

// The asset items of the three lists, and the client's values, as the documents give them.
struct Values {
  ClientValues client;
  std::vector<GroupValues> groups;
  std::vector<std::pair<std::string_view, AssetValues>> items;  // kind, item; in import order
};

// An asset item with the member it names, or why that member cannot be opened.
struct PlannedAsset {
  std::string_view kind;
  AssetValues values;
  std::optional<zip::Member> member;
};

json::Value empty_list(std::string_view key) {
  json::Value empty = json::Value::object();
  empty[std::string(key)] = json::Value::array();
  return empty;
}

Result<void> check_document_sizes(const zip::Archive& archive) {
  for (std::string_view name : kDocuments) {
    const zip::Entry* e = archive.find(name);
    if (e && e->uncompressed_size > kMaxDocumentSize)
      return fail(fmt::format("package: {} declares {} bytes, more than the {} MiB a document may hold", name,
                              e->uncompressed_size, kMaxDocumentSize >> 20));
  }
  return {};
}

// A larger document's start, counted before the document is read whole: a list of a
// million items is refused after a MiB of it, not after all of it was decompressed.
constexpr uint64_t kProbeBytes = uint64_t{1} << 20;
Result<void> count_start(const zip::Archive& archive, const DeclaredItems& declared, std::string_view name,
                         std::initializer_list<std::string_view> lists) {
  const zip::Entry* e = archive.find(name);
  if (!e || e->uncompressed_size <= kProbeBytes) return {};
  auto member = archive.open_member(*e);
  if (!member) return {};
  std::string start;
  (void)archive.read_to(*member, [&](std::span<const uint8_t> piece) -> Result<void> {
    start.append(reinterpret_cast<const char*>(piece.data()),
                 std::min<size_t>(piece.size(), kProbeBytes - start.size()));
    if (start.size() == kProbeBytes) return fail("enough");
    return {};
  });
  DeclaredItems counted = declared;
  return counted.add(start, lists);
}

// One document at a time: its text is counted before it is parsed, so that what a
// package declares is refused before it is built in memory or any member is read.
Result<Documents> read_documents(const zip::Archive& archive) {
  if (auto r = check_document_sizes(archive); !r) return fail(r.error());
  DeclaredItems declared;
  if (auto r = count_start(archive, declared, "manifest.json", {kManifestFiles}); !r) return fail(r.error());
  auto manifest_text = read_manifest_text(archive);
  if (!manifest_text) return fail(manifest_text.error());
  if (auto r = declared.add(*manifest_text, {kManifestFiles}); !r) return fail(r.error());
  auto manifest = check_manifest(*manifest_text);
  if (!manifest) return fail(manifest.error());

  Documents docs;
  docs.manifest = std::move(*manifest);
  auto read = [&](std::string_view name,
                  std::initializer_list<std::string_view> lists) -> Result<std::optional<json::Value>> {
    if (auto r = count_start(archive, declared, name, lists); !r) return fail(r.error());
    auto text = read_text_member(archive, name);
    if (!text) return std::optional<json::Value>();
    if (auto r = declared.add(*text, lists); !r) return fail(r.error());
    return parse_document(*text);
  };
  auto client = read("client.json", {});
  if (!client) return fail(client.error());
  docs.client = std::move(*client);
  auto colors = read("colors.json", {kGroupsPath, kColorsPath});
  if (!colors) return fail(colors.error());
  docs.colors = *colors ? std::move(**colors) : empty_list("groups");
  for (size_t i = 0; i < kAssetKinds.size(); ++i) {
    auto list = read(kAssetKinds[i].document, {kAssetKinds[i].plural});
    if (!list) return fail(list.error());
    docs.lists[i] = *list ? std::move(**list) : empty_list(kAssetKinds[i].plural);
  }
  return docs;
}

// The values the documents give, checked: the first that cannot be imported fails.
Result<Values> read_values(const Documents& docs) {
  if (!docs.client) return fail("client.json missing");
  auto client = read_client_values(*docs.client);
  if (!client) return fail(client.error());
  auto groups = read_groups(docs.colors);
  if (!groups) return fail(groups.error());
  Values v{std::move(*client), std::move(*groups), {}};
  for (size_t i = 0; i < kAssetKinds.size(); ++i) {
    auto items = read_asset_items(docs.lists[i], kAssetKinds[i]);
    if (!items) return fail(items.error());
    for (auto& item : *items) v.items.emplace_back(kAssetKinds[i].kind, std::move(item));
  }
  return v;
}

// The items in import order, up to and including the first whose member cannot be opened
// (its `member` is empty): the import cannot get past it.
std::vector<PlannedAsset> plan_assets(const zip::Archive& archive,
                                      std::vector<std::pair<std::string_view, AssetValues>>& items) {
  std::vector<PlannedAsset> planned;
  for (auto& [kind, item] : items) {
    const zip::Entry* e = archive.find(item.file);
    auto member = e ? archive.open_member(*e) : Result<zip::Member>(fail("absent"));
    planned.push_back({kind, std::move(item), member ? std::optional(*member) : std::nullopt});
    if (!member) break;
  }
  return planned;
}

// The distinct members the import reads and what they declare, documents included.
Result<void> check_total(const zip::Archive& archive, const std::vector<MemberJob>& jobs) {
  std::unordered_set<const zip::Entry*> all;
  for (const MemberJob& j : jobs) all.insert(j.member.entry);
  for (std::string_view name : kDocuments)
    if (const zip::Entry* e = archive.find(name)) all.insert(e);
  uint64_t total = 0;
  for (const zip::Entry* e : all) {
    if (e->uncompressed_size > kMaxImportBytes - total)
      return fail(fmt::format("package: its members declare more than the {} GiB one import may decompress",
                              kMaxImportBytes >> 30));
    total += e->uncompressed_size;
  }
  return {};
}

// One job per distinct member: the listed ones first in list order, then those the items
// name; a member an item names is stored, also when it is listed.
class Jobs {
 public:
  void add(const zip::Member& m, bool store) {
    auto [it, fresh] = index_.try_emplace(m.entry, jobs_.size());
    if (fresh) jobs_.push_back({m, store, jobs_.size()});
    jobs_[it->second].store = jobs_[it->second].store || store;
  }
  size_t of(const zip::Entry* e) const { return index_.at(e); }
  const std::vector<MemberJob>& all() const { return jobs_; }

 private:
  std::vector<MemberJob> jobs_;
  std::unordered_map<const zip::Entry*, size_t> index_;
};

// Publishes the staged members the assets use, noting the entries this import created,
// also when publishing fails part-way: those already in place are taken back like the
// others. An entry another writer put in place first is never noted: it is theirs.
Result<void> publish(PreparedImport& out, std::vector<MemberResult>& results) {
  std::vector<storage::Staged> batch;
  for (auto& r : results)
    if (r.staged) batch.push_back(std::move(*r.staged));
  auto published = storage::commit_staged(out.library_dir, batch);
  for (const storage::Staged& s : batch)
    if (s.created()) out.added.push_back(s.stored().address);
  return published;
}

// Runs an insert; a failure reads "{what}: {SQLite's message}".
Result<void> run(Statement& st, std::string_view what) {
  if (auto r = st.run(); !r) return fail(r.error().prefixed(what));
  return {};
}

Result<void> insert_client(sqlite3* conn, const ClientValues& c) {
  auto st = Statement::prepare(conn, kInsertClientSql);
  if (!st) return fail(st.error().prefixed("client insert failed"));
  st->bind(1, std::string_view(c.id))
      .bind(2, std::string_view(c.name))
      .bind(3, std::string_view(c.short_name))
      .bind(4, std::string_view(c.slug))
      .bind(5, c.category)
      .bind(6, std::string_view(c.status));
  st->bind(7, c.brand_color).bind(8, c.notes);
  return run(*st, "client insert failed");
}

Result<void> insert_groups(sqlite3* conn, const std::string& client_id, const std::vector<GroupValues>& groups,
                           ImportCounts& counts) {
  for (const auto& g : groups) {
    auto st = Statement::prepare(conn, kInsertGroupSql);
    if (!st) return fail(st.error().prefixed("color_group failed"));
    st->bind(1, std::string_view(g.id))
        .bind(2, std::string_view(client_id))
        .bind(3, std::string_view(g.name))
        .bind(4, std::string_view(g.kind))
        .bind(5, g.sort);
    if (auto r = run(*st, "color_group failed"); !r) return r;
    ++counts.color_groups;
    for (const auto& c : g.colors) {
      if (auto r = db::insert_color(conn, {c.id, g.id, c.name, c.hex, c.rgb, c.hsl, c.sort}); !r)
        return fail(r.error().prefixed("color failed"));
      ++counts.colors;
    }
  }
  return {};
}

Result<void> insert_asset(sqlite3* conn, const std::string& client_id, const PreparedImport::Asset& a) {
  const AssetValues& v = a.values;
  const std::string what = fmt::format("{} insert failed", a.kind);
  auto st = Statement::prepare(conn, kInsertAssetSql);
  if (!st) return fail(st.error().prefixed(what));
  st->bind(1, std::string_view(v.id)).bind(2, std::string_view(client_id)).bind(3, a.kind).bind(4, v.sub_kind);
  st->bind(5, std::string_view(v.name)).bind(6, std::string_view(v.format)).bind(7, std::string_view(a.sha256));
  st->bind(8, a.bytes).bind(9, std::string_view(v.metadata_json)).bind(10, v.sort);
  return run(*st, what);
}

int64_t& count_of(ImportCounts& counts, std::string_view kind) {
  return kind == "logo" ? counts.logos : kind == "font" ? counts.fonts : counts.icons;
}

// Whether every content file the rows will name is in the store. Asked inside the write
// transaction, so no other writer can take one back until the rows have committed.
bool entries_present(const PreparedImport& p) {
  std::unordered_set<std::string_view> seen;
  for (const auto& a : p.assets) {
    if (!seen.insert(a.sha256).second) continue;
    if (!storage::holds(p.library_dir, {a.sha256, static_cast<uint64_t>(a.bytes)})) return false;
  }
  return true;
}

Result<Written> write_rows(sqlite3* conn, const PreparedImport& p) {
  if (p.publish_failure) return fail(*p.publish_failure);
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(tx.error());
  // An import that cannot succeed published nothing and will not commit: nothing to ask.
  if (!p.asset_failure && !entries_present(p)) return Written{{}, true};
  auto del = Statement::prepare(conn, kDeleteClientSql);
  if (!del) return fail(del.error());
  del->bind(1, std::string_view(p.client.id));
  if (auto r = del->run(); !r) return fail(r.error());
  if (auto r = insert_client(conn, p.client); !r) return fail(r.error());
  ImportCounts counts;
  if (auto r = insert_groups(conn, p.client.id, p.groups, counts); !r) return fail(r.error());
  for (const auto& a : p.assets) {
    if (auto r = insert_asset(conn, p.client.id, a); !r) return fail(r.error());
    ++count_of(counts, a.kind);
  }
  if (p.asset_failure) return fail(*p.asset_failure);
  if (auto r = tx->commit(); !r) return fail(r.error());
  return Written{counts};
}

// Takes back the entries the import created that no row names, in a write transaction of
// its own (the failed one is rolled back by now). A step that fails leaves the entries
// it has not reached: they are harmless, only not taken back.
void take_back_once(sqlite3* conn, const PreparedImport& p) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return;
  for (const std::string& address : p.added) {
    auto named = Statement::prepare(conn, kNamedSql);
    if (!named) return;
    named->bind(1, std::string_view(address));
    auto row = named->step();
    if (!row) return;
    if (!*row) storage::remove_entry(p.library_dir, address);
  }
  (void)tx->commit();
}

// The take-back never leaves by an exception, which would poison the lock: memory running
// out in it (as it may have in the transaction just before) is tried once more, and a
// second time leaves the entries.
void take_back_added(sqlite3* conn, const PreparedImport& p) {
  if (p.added.empty()) return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      take_back_once(conn, p);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
}

// "{"client_id":…,"name":…,"counts":{…}}"
std::string import_result_json(const ClientValues& c, const ImportCounts& n) {
  json::Value out = json::Value::object();
  out["client_id"] = c.id;
  out["name"] = c.name;
  out["counts"] = json::Value{{"color_groups", n.color_groups},
                              {"colors", n.colors},
                              {"fonts", n.fonts},
                              {"icons", n.icons},
                              {"logos", n.logos}};
  return json::compact(out);
}

// "[package_import] {name} · {n} colors · {n} logos · {n} fonts · {n} icons", written under
// the lock once the rows committed. Without the memory to format it the line is left out:
// the import stands, and the lock must not be poisoned by its diagnostic.
void log_import(const ClientValues& c, const ImportCounts& n) {
  try {
    std::fputs(fmt::format("[package_import] {} · {} colors · {} logos · {} fonts · {} icons\n", c.name, n.colors,
                           n.logos, n.fonts, n.icons)
                   .c_str(),
               stderr);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

Result<PreparedImport> prepare_import(const fs::path& package, const fs::path& library_dir) {
  auto archive = open_package(package);
  if (!archive) return fail(archive.error());
  auto docs = read_documents(*archive);
  if (!docs) return fail(docs.error());

  // Listed members are verified first, whatever else is wrong, so that validation's
  // messages come first; the members items name are read only for a package that may
  // import.
  Jobs jobs;
  for (const zip::Member& m : members_to_verify(*archive, docs->manifest)) jobs.add(m, false);
  auto values = read_values(*docs);
  std::vector<PlannedAsset> planned;
  if (values) planned = plan_assets(*archive, values->items);
  for (const auto& a : planned)
    if (a.member) jobs.add(*a.member, true);
  if (auto r = check_total(*archive, jobs.all()); !r) return fail(r.error());

  std::vector<MemberResult> results = read_members(*archive, library_dir, jobs.all());
  auto verified = verify_files(*archive, docs->manifest, [&](const zip::Member& m) -> Result<MemberDigest> {
    const MemberResult& r = results[jobs.of(m.entry)];
    if (r.error) return fail(*r.error);
    return r.digest;
  });
  if (!verified) return fail(verified.error());
  if (!values) return fail(values.error());

  PreparedImport out;
  out.library_dir = library_dir;
  out.client = std::move(values->client);
  out.groups = std::move(values->groups);
  for (auto& a : planned) {
    const MemberResult* r = a.member ? &results[jobs.of(a.member->entry)] : nullptr;
    if (!r) out.asset_failure = Error(fmt::format("asset missing: {}", a.values.file));
    if (r && r->error) out.asset_failure = *r->error;
    if (out.asset_failure) break;
    out.assets.push_back({a.kind, std::move(a.values), r->digest.sha256, static_cast<int64_t>(r->digest.size)});
  }
  // An import that will fail publishes nothing; one that may succeed has every file on
  // disk before its rows can commit.
  if (!out.asset_failure) {
    if (auto r = publish(out, results); !r) out.publish_failure = r.error();
  }
  return out;
}

Result<Written> write_import(sqlite3* conn, const PreparedImport& prepared) {
  std::optional<Result<Written>> written;  // none when memory ran out
  try {
    written.emplace(write_rows(conn, prepared));
  } catch (const std::bad_alloc&) {
    // The transaction was rolled back while unwinding; the connection is as before.
  }
  if (!written || !*written || (*written)->again) take_back_added(conn, prepared);
  if (!written) return fail("out of memory");
  return std::move(*written);
}

Result<std::string> import_package(AppState& state, const fs::path& package, const fs::path& library_dir) {
  for (int attempt = 1;; ++attempt) {
    // Reading, validating and storing the members take no lock: only the transaction does.
    auto prepared = prepare_import(package, library_dir);
    if (!prepared) return fail(prepared.error());
    auto written = db::with_db(state, [&](sqlite3* conn) -> Result<Written> {
      auto w = write_import(conn, *prepared);
      if (w && !w->again) log_import(prepared->client, w->counts);
      return w;
    });
    if (!written) return fail(written.error());
    if (!written->again) return import_result_json(prepared->client, written->counts);
    if (attempt == kAttempts)
      return fail("package: its content files kept being removed from the library while it was imported");
  }
}

}  // namespace velmora::package
