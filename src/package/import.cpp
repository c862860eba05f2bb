// The two phases of a package import. Member names are only ever looked up in the
// archive; the only files written are content-store files, named by the digest of the
// bytes written to them.
#include "package/import.h"

#include <fmt/format.h>

#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "db/access.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "json/json.h"
#include "package/format.h"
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
constexpr const char* kInsertColorSql =
    "INSERT INTO colors (id, group_id, name, hex, rgb_r, rgb_g, rgb_b, hsl_h, hsl_s, hsl_l, sort)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr const char* kInsertAssetSql =
    "INSERT INTO assets (id, client_id, kind, sub_kind, name, format, sha256, bytes, metadata_json, sort)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

constexpr std::string_view kDocuments[] = {"manifest.json", "client.json", "colors.json",
                                           "logos.json",    "fonts.json",  "icons.json"};

// The members one import stores, each streamed into the content store once, kept staged
// until they are published together.
class MemberStore {
 public:
  MemberStore(const zip::Archive& archive, const fs::path& library_dir)
      : archive_(archive), library_dir_(library_dir) {}

  Result<storage::Stored> store(const zip::Member& m) {
    if (auto it = index_.find(m.entry); it != index_.end()) return staged_[it->second].stored();
    auto staged = storage::stage(library_dir_, [&](const storage::Sink& sink) { return archive_.read_to(m, sink); });
    if (!staged) return fail(staged.error());
    index_.emplace(m.entry, staged_.size());
    staged_.push_back(std::move(*staged));
    return staged_.back().stored();
  }

  Result<void> publish() { return storage::commit_staged(library_dir_, staged_); }

 private:
  const zip::Archive& archive_;
  const fs::path& library_dir_;
  std::vector<storage::Staged> staged_;
  std::unordered_map<const zip::Entry*, size_t> index_;
};

// An asset item with the member it names, or why that member cannot be opened.
struct PlannedAsset {
  std::string_view kind;
  AssetValues values;
  std::optional<zip::Member> member;
};

json::Value document_or_empty(const zip::Archive& archive, std::string_view name, std::string_view key) {
  if (auto doc = read_json_member(archive, name)) return std::move(*doc);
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

// The items of the three lists in import order, up to and including the first whose
// member cannot be opened (its `member` is empty): the import cannot get past it.
std::vector<PlannedAsset> plan_assets(const zip::Archive& archive, const json::Value (&lists)[3]) {
  std::vector<PlannedAsset> planned;
  for (size_t i = 0; i < kAssetKinds.size(); ++i) {
    for (auto& item : read_asset_items(lists[i], kAssetKinds[i].plural)) {
      const zip::Entry* e = archive.find(item.file);
      auto member = e ? archive.open_member(*e) : Result<zip::Member>(fail("absent"));
      planned.push_back({kAssetKinds[i].kind, std::move(item), member ? std::optional(*member) : std::nullopt});
      if (!member) return planned;
    }
  }
  return planned;
}

// The distinct members the import reads and what they declare, documents included.
Result<void> check_total(const zip::Archive& archive, const std::unordered_set<const zip::Entry*>& members,
                         const Manifest& manifest) {
  std::unordered_set<const zip::Entry*> all = members;
  for (const ManifestFile& f : manifest.files)
    if (const zip::Entry* e = archive.find(f.path)) all.insert(e);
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

Result<void> run(Statement& st, std::string_view prefix) {
  if (auto r = st.run(); !r) return fail(fmt::format("{}{}", prefix, r.error().text()));
  return {};
}

Result<void> insert_client(sqlite3* conn, const ClientValues& c) {
  auto st = Statement::prepare(conn, kInsertClientSql);
  if (!st) return fail(fmt::format("client insert failed: {}", st.error().text()));
  st->bind(1, std::string_view(c.id))
      .bind(2, std::string_view(c.name))
      .bind(3, std::string_view(c.short_name))
      .bind(4, std::string_view(c.slug))
      .bind(5, c.category)
      .bind(6, std::string_view(c.status));
  st->bind(7, c.brand_color).bind(8, c.notes);
  return run(*st, "client insert failed: ");
}

Result<void> insert_groups(sqlite3* conn, const std::string& client_id, const std::vector<GroupValues>& groups,
                           ImportCounts& counts) {
  for (const auto& g : groups) {
    auto st = Statement::prepare(conn, kInsertGroupSql);
    if (!st) return fail(fmt::format("color_group failed: {}", st.error().text()));
    st->bind(1, std::string_view(g.id))
        .bind(2, std::string_view(client_id))
        .bind(3, std::string_view(g.name))
        .bind(4, std::string_view(g.kind))
        .bind(5, g.sort);
    if (auto r = run(*st, "color_group failed: "); !r) return r;
    ++counts.color_groups;
    for (const auto& c : g.colors) {
      auto cs = Statement::prepare(conn, kInsertColorSql);
      if (!cs) return fail(fmt::format("color failed: {}", cs.error().text()));
      cs->bind(1, std::string_view(c.id))
          .bind(2, std::string_view(g.id))
          .bind(3, std::string_view(c.name))
          .bind(4, std::string_view(c.hex));
      for (int i = 0; i < 3; ++i) cs->bind(5 + i, c.rgb[i]).bind(8 + i, c.hsl[i]);
      cs->bind(11, c.sort);
      if (auto r = run(*cs, "color failed: "); !r) return r;
      ++counts.colors;
    }
  }
  return {};
}

Result<void> insert_asset(sqlite3* conn, const std::string& client_id, const PreparedImport::Asset& a) {
  const AssetValues& v = a.values;
  std::string prefix = fmt::format("{} insert failed: ", a.kind);
  auto st = Statement::prepare(conn, kInsertAssetSql);
  if (!st) return fail(prefix + st.error().text());
  st->bind(1, std::string_view(v.id)).bind(2, std::string_view(client_id)).bind(3, a.kind).bind(4, v.sub_kind);
  st->bind(5, std::string_view(v.name)).bind(6, std::string_view(v.format)).bind(7, std::string_view(a.sha256));
  st->bind(8, a.bytes).bind(9, std::string_view(v.metadata_json)).bind(10, v.sort);
  return run(*st, prefix);
}

int64_t& count_of(ImportCounts& counts, std::string_view kind) {
  return kind == "logo" ? counts.logos : kind == "font" ? counts.fonts : counts.icons;
}

Result<ImportCounts> write_rows(sqlite3* conn, const PreparedImport& p) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(tx.error());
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
  return counts;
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

// "[package_import] {name} · {n} colors · {n} logos · {n} fonts · {n} icons\n"
std::string import_log_line(const ClientValues& c, const ImportCounts& n) {
  return fmt::format("[package_import] {} · {} colors · {} logos · {} fonts · {} icons\n", c.name, n.colors, n.logos,
                     n.fonts, n.icons);
}

}  // namespace

Result<PreparedImport> prepare_import(const fs::path& package, const fs::path& library_dir) {
  auto archive = open_package(package);
  if (!archive) return fail(archive.error());
  auto manifest = read_checked_manifest(*archive);
  if (!manifest) return fail(manifest.error());
  if (auto r = check_document_sizes(*archive); !r) return fail(r.error());

  auto client_doc = read_json_member(*archive, "client.json");
  json::Value colors = document_or_empty(*archive, "colors.json", "groups");
  json::Value lists[3];
  for (size_t i = 0; i < kAssetKinds.size(); ++i)
    lists[i] = document_or_empty(*archive, kAssetKinds[i].document, kAssetKinds[i].plural);

  std::vector<PlannedAsset> planned = plan_assets(*archive, lists);
  std::unordered_set<const zip::Entry*> needed;
  for (const auto& a : planned)
    if (a.member) needed.insert(a.member->entry);
  if (auto r = check_total(*archive, needed, *manifest); !r) return fail(r.error());

  // A listed member that an item also names is stored while it is verified.
  MemberStore members(*archive, library_dir);
  auto verified = verify_files(*archive, *manifest, [&](const zip::Member& m) -> Result<MemberDigest> {
    if (!needed.contains(m.entry)) return hash_member(*archive, m);
    auto stored = members.store(m);
    if (!stored) return fail(stored.error());
    return MemberDigest{stored->address, stored->size};
  });
  if (!verified) return fail(verified.error());

  if (!client_doc) return fail("client.json missing");
  auto client = read_client_values(*client_doc);
  if (!client) return fail(client.error());

  PreparedImport out;
  out.client = std::move(*client);
  out.groups = read_groups(colors);
  for (auto& a : planned) {
    if (!a.member) {
      out.asset_failure = Error(fmt::format("asset missing: {}", a.values.file));
      break;
    }
    auto stored = members.store(*a.member);
    if (!stored) {
      out.asset_failure = stored.error();
      break;
    }
    out.assets.push_back({a.kind, std::move(a.values), stored->address, static_cast<int64_t>(stored->size)});
  }
  // An import that will fail publishes nothing; one that may succeed has every file on
  // disk before its rows can commit.
  if (!out.asset_failure) {
    if (auto r = members.publish(); !r) return fail(r.error());
  }
  return out;
}

Result<ImportCounts> write_import(sqlite3* conn, const PreparedImport& prepared) {
  try {
    return write_rows(conn, prepared);
  } catch (const std::bad_alloc&) {
    // The transaction was rolled back while unwinding; the connection is as before.
    return fail("out of memory");
  }
}

Result<std::string> import_package(AppState& state, const fs::path& package, const fs::path& library_dir) {
  // Reading, validating and storing the members take no lock: only the transaction does.
  auto prepared = prepare_import(package, library_dir);
  if (!prepared) return fail(prepared.error());
  auto counts = db::with_db(state, [&](sqlite3* conn) -> Result<ImportCounts> {
    auto n = write_import(conn, *prepared);
    if (n) std::fputs(import_log_line(prepared->client, *n).c_str(), stderr);
    return n;
  });
  if (!counts) return fail(counts.error());
  return import_result_json(prepared->client, *counts);
}

}  // namespace velmora::package
