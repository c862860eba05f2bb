// library.db: open flags, pragmas, schema version 1.
#include "db/database.h"

#include <fmt/format.h>

#include <memory>

#include "db/rows.h"
#include "db/statement.h"

namespace velmora::db {

// Every statement uses IF NOT EXISTS, so the script can run again over a partly created database.
// Deleting a client cascades to its tags, colour groups and their colours, assets and their tags,
// collections and their members, and moodboards and their items. This holds only while
// foreign_keys is on, which kPragmas sets per connection. A deleted asset leaves moodboard items
// with a NULL asset_id. The fts5 tables are external-content indexes kept in step by the triggers.
// Their 'delete' rows must repeat the old values as indexed, so the update triggers remove the old
// entry before inserting the new one.
const char* const kSchemaScript = R"SQL(
CREATE TABLE IF NOT EXISTS clients (
  id          TEXT PRIMARY KEY,
  name        TEXT NOT NULL,
  short_name  TEXT NOT NULL,
  slug        TEXT NOT NULL UNIQUE,
  category    TEXT,
  status      TEXT NOT NULL DEFAULT 'active',
  brand_color TEXT,
  favorite    INTEGER NOT NULL DEFAULT 0,
  pinned      INTEGER NOT NULL DEFAULT 0,
  notes       TEXT,
  created_at  TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at  TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS ix_clients_status ON clients(status);

CREATE TABLE IF NOT EXISTS client_tags (
  client_id TEXT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  tag       TEXT NOT NULL,
  PRIMARY KEY (client_id, tag)
);

CREATE TABLE IF NOT EXISTS color_groups (
  id        TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  name      TEXT NOT NULL,
  kind      TEXT NOT NULL,
  sort      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS colors (
  id       TEXT PRIMARY KEY,
  group_id TEXT NOT NULL REFERENCES color_groups(id) ON DELETE CASCADE,
  name     TEXT NOT NULL,
  hex      TEXT NOT NULL,
  rgb_r    INTEGER NOT NULL,
  rgb_g    INTEGER NOT NULL,
  rgb_b    INTEGER NOT NULL,
  hsl_h    INTEGER NOT NULL,
  hsl_s    INTEGER NOT NULL,
  hsl_l    INTEGER NOT NULL,
  cmyk     TEXT,
  pantone  TEXT,
  notes    TEXT,
  sort     INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS assets (
  id            TEXT PRIMARY KEY,
  client_id     TEXT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  kind          TEXT NOT NULL,  -- logo, font, icon, ci-guide, moodboard, document, video, audio, image
  sub_kind      TEXT,
  name          TEXT NOT NULL,
  format        TEXT NOT NULL,
  sha256        TEXT NOT NULL,  -- content address of the asset's file
  thumb_path    TEXT,
  preview_path  TEXT,
  bytes         INTEGER NOT NULL DEFAULT 0,
  metadata_json TEXT,
  notes         TEXT,
  favorite      INTEGER NOT NULL DEFAULT 0,
  sort          INTEGER NOT NULL DEFAULT 0,
  created_at    TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS ix_assets_kind ON assets(client_id, kind);
CREATE INDEX IF NOT EXISTS ix_assets_sha ON assets(sha256);

CREATE TABLE IF NOT EXISTS asset_tags (
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  tag      TEXT NOT NULL,
  PRIMARY KEY (asset_id, tag)
);

CREATE TABLE IF NOT EXISTS collections (
  id        TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  name      TEXT NOT NULL,
  kind      TEXT NOT NULL DEFAULT 'general'
);

CREATE TABLE IF NOT EXISTS collection_members (
  collection_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  member_kind   TEXT NOT NULL,
  member_id     TEXT NOT NULL,
  PRIMARY KEY (collection_id, member_kind, member_id)
);

CREATE TABLE IF NOT EXISTS moodboards (
  id        TEXT PRIMARY KEY,
  client_id TEXT NOT NULL REFERENCES clients(id) ON DELETE CASCADE,
  name      TEXT NOT NULL,
  kind      TEXT NOT NULL DEFAULT 'inspiration',
  sort      INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS moodboard_items (
  id           TEXT PRIMARY KEY,
  moodboard_id TEXT NOT NULL REFERENCES moodboards(id) ON DELETE CASCADE,
  kind         TEXT NOT NULL,
  source       TEXT,
  asset_id     TEXT REFERENCES assets(id) ON DELETE SET NULL,
  link_url     TEXT,
  notes        TEXT,
  sort         INTEGER NOT NULL DEFAULT 0
);

CREATE VIRTUAL TABLE IF NOT EXISTS clients_fts USING fts5(
  name, short_name, slug, category, notes,
  content='clients', content_rowid='rowid'
);
CREATE VIRTUAL TABLE IF NOT EXISTS assets_fts USING fts5(
  name, sub_kind, format, notes,
  content='assets', content_rowid='rowid'
);

CREATE TRIGGER IF NOT EXISTS clients_ai AFTER INSERT ON clients BEGIN
  INSERT INTO clients_fts(rowid, name, short_name, slug, category, notes)
  VALUES (new.rowid, new.name, new.short_name, new.slug, new.category, new.notes);
END;
CREATE TRIGGER IF NOT EXISTS clients_ad AFTER DELETE ON clients BEGIN
  INSERT INTO clients_fts(clients_fts, rowid, name, short_name, slug, category, notes)
  VALUES ('delete', old.rowid, old.name, old.short_name, old.slug, old.category, old.notes);
END;
CREATE TRIGGER IF NOT EXISTS clients_au AFTER UPDATE ON clients BEGIN
  INSERT INTO clients_fts(clients_fts, rowid, name, short_name, slug, category, notes)
  VALUES ('delete', old.rowid, old.name, old.short_name, old.slug, old.category, old.notes);
  INSERT INTO clients_fts(rowid, name, short_name, slug, category, notes)
  VALUES (new.rowid, new.name, new.short_name, new.slug, new.category, new.notes);
END;
CREATE TRIGGER IF NOT EXISTS assets_ai AFTER INSERT ON assets BEGIN
  INSERT INTO assets_fts(rowid, name, sub_kind, format, notes)
  VALUES (new.rowid, new.name, new.sub_kind, new.format, new.notes);
END;
CREATE TRIGGER IF NOT EXISTS assets_ad AFTER DELETE ON assets BEGIN
  INSERT INTO assets_fts(assets_fts, rowid, name, sub_kind, format, notes)
  VALUES ('delete', old.rowid, old.name, old.sub_kind, old.format, old.notes);
END;
CREATE TRIGGER IF NOT EXISTS assets_au AFTER UPDATE ON assets BEGIN
  INSERT INTO assets_fts(assets_fts, rowid, name, sub_kind, format, notes)
  VALUES ('delete', old.rowid, old.name, old.sub_kind, old.format, old.notes);
  INSERT INTO assets_fts(rowid, name, sub_kind, format, notes)
  VALUES (new.rowid, new.name, new.sub_kind, new.format, new.notes);
END;
)SQL";

namespace {

// synchronous NORMAL keeps the database whole through a power cut but lets a commit return
// before its log pages are on disk; nothing is answered before they are, since the ways into
// the lock flush the log first, without holding it (db/durability.h).
constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous  = NORMAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA temp_store   = MEMORY;"
    "PRAGMA mmap_size    = 268435456;";

}  // namespace

Result<void> ensure_schema(sqlite3* conn) {
  // A version that cannot be read counts as none stored.
  auto version = first_int64(conn, "PRAGMA user_version");
  // A stored version of 1 or more means the script has already run, and nothing is executed.
  // Version 0 or an unreadable version runs it.
  if (version && *version >= 1) return {};
  // The script runs before the version is written. If the script fails, user_version stays unset
  // and the next open runs the whole script again. The IF NOT EXISTS clauses make that rerun
  // harmless.
  if (auto r = exec(conn, kSchemaScript); !r) return r;
  // The version is stored only after every statement of the script has succeeded.
  return exec(conn, fmt::format("PRAGMA user_version = {}", kSchemaVersion));
}

// On success the caller owns the open connection. Every failure returns after the handle has been
// closed.
Result<sqlite3*> open_library(const std::filesystem::path& library_dir) {
  // The database file is always named library.db inside the given library directory.
  auto path = library_dir / "library.db";
  sqlite3* raw = nullptr;
  // READWRITE with CREATE makes the file on first use. NOMUTEX leaves serialisation of the
  // connection to the caller, which here is the single DbMutex that holds it.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Closed on every way out until it is handed over; a failed open may leave a handle too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> conn(raw, sqlite3_close);
  // The error message is read from `raw` while the return value is built, before `conn` closes the
  // handle, so the text is still valid. The message is prefixed with the file's path.
  if (rc != SQLITE_OK) return fail(Error(sqlite3_errmsg(raw)).context(fmt::format("opening {}", path.string())));
  // Extended codes let errors carry detail such as SQLITE_CONSTRAINT_UNIQUE rather than the bare
  // class.
  sqlite3_extended_result_codes(raw, 1);
  // When another connection holds the file locked, statements retry for up to 5000 ms before
  // failing as busy.
  sqlite3_busy_timeout(raw, 5000);
  if (auto r = exec(raw, kPragmas); !r) return fail(r.error());
  // A schema failure also goes through `conn`'s deleter, so a half-initialised connection is never
  // handed out.
  if (auto r = ensure_schema(raw); !r) return fail(r.error());
  // release gives up ownership without closing, and from here the caller must close the handle;
  // DbMutex does so with sqlite3_close_v2.
  return conn.release();
}

}  // namespace velmora::db
