#include "store/side_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_state.h"
#include "store/db_lock.h"
#include "store/file_replace.h"
#include "store/trade_blocks.h"

namespace {

// "TLVR" marks the file as ours.
constexpr int application_id = 0x544c5652;
// The page cache of a connection that writes, in KiB: a run stays within
// its memory however many trades the file holds.
constexpr int write_cache_kib = 256;

// The schema of each version the program reads, as the statements it makes
// its tables with: the one place their text is written. A file is used only
// when its sqlite_schema holds exactly what these made, and a statement of
// IF NOT EXISTS may be missing from a file of its version (a writer adds
// it). The newest is the one new files get, and the one older files are
// brought to in a save.
const char* const saves_table =
    "CREATE TABLE saves (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  inf_before TEXT NOT NULL,  -- the .inf's stamp before the save\n"
    "  inf_after TEXT NOT NULL    -- and after it\n"
    ")";
const char* const game_table =
    "CREATE TABLE game (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  key TEXT NOT NULL,         -- sectors, holds, turns_per_warp\n"
    "  value INTEGER NOT NULL\n"
    ")";
const char* const stock_table =
    "CREATE TABLE stock (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,     -- fuel, organics, equipment\n"
    "  status TEXT NOT NULL,      -- buying, selling\n"
    "  amount INTEGER NOT NULL,\n"
    "  percent INTEGER NOT NULL,\n"
    "  seen TEXT NOT NULL         -- the report's game time\n"
    ")";
// 1 and 2: a followed log's last mark, a row a log.
const char* const follow_marks_table_1 =
    "CREATE TABLE IF NOT EXISTS follow_marks (\n"
    "  log TEXT PRIMARY KEY,      -- a followed log, as its follow names it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL -- of its first bytes, so that a new capture is known\n"
    ")";
// 2 as later made: a mark a follow's save, with the reading's state.
const char* const follow_marks_table =
    "CREATE TABLE follow_marks (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  log TEXT NOT NULL,         -- a followed log, as its follow names it\n"
    "  reading INTEGER NOT NULL,  -- the first save of this reading of it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL, -- of its first bytes, so that a new capture is known\n"
    "  memory TEXT NOT NULL       -- what the reading carries past those bytes\n"
    ")";
const char* const stock_index = "CREATE INDEX stock_key ON stock (sector, product)";
const char* const game_index = "CREATE INDEX game_key ON game (key)";
// 3: what the displays, density scans and planets' displays show.
const char* const displays_table =
    "CREATE TABLE displays (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,   -- its latest display that listed something, or said it is gone\n"
    "  log TEXT NOT NULL,         -- seen in this log\n"
    "  position INTEGER NOT NULL, -- at this byte of its text\n"
    "  seen TEXT NOT NULL         -- the game time of the latest commerce report before it, or ''\n"
    ")";
const char* const hazards_table =
    "CREATE TABLE hazards (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,   -- listed by this save's display of it\n"
    "  kind TEXT NOT NULL,        -- fighters, mines, navhaz, beacon, federals, aliens, traders\n"
    "  count INTEGER NOT NULL,    -- fighters, mines, NavHaz's percent, a group's fighters\n"
    "  owner TEXT NOT NULL,       -- whose fighters or mines; an alien group's race\n"
    "  detail TEXT NOT NULL,      -- the fighters' mode, the mines' type, NavHaz's cause, the beacon, a group's name\n"
    "  ship TEXT NOT NULL         -- a group's ship: name (type)\n"
    ")";
const char* const planets_table =
    "CREATE TABLE planets (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,\n"
    "  number INTEGER NOT NULL,   -- 0: listed by this save's display of the sector; else its own display's\n"
    "  class TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  shielded INTEGER NOT NULL,\n"
    "  citadel INTEGER NOT NULL,  -- its level; -1 where not known, as for the amounts\n"
    "  fuel INTEGER NOT NULL,\n"
    "  organics INTEGER NOT NULL,\n"
    "  equipment INTEGER NOT NULL,\n"
    "  fighters INTEGER NOT NULL,\n"
    "  log TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  seen TEXT NOT NULL\n"
    ")";
const char* const density_table =
    "CREATE TABLE density (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,\n"
    "  density INTEGER NOT NULL,\n"
    "  warps INTEGER NOT NULL,\n"
    "  navhaz INTEGER NOT NULL,   -- percent\n"
    "  anomaly INTEGER NOT NULL,\n"
    "  explored INTEGER NOT NULL, -- 0: shown in parentheses\n"
    "  log TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  seen TEXT NOT NULL\n"
    ")";
// With the save last, a sector's latest is one step of its index.
const char* const displays_index = "CREATE INDEX displays_key ON displays (sector, save)";
const char* const density_index = "CREATE INDEX density_key ON density (sector, save)";
// What version 3 adds, in order. The hazards and planets are read and
// pruned whole, by their displays' index.
const char* const sightings_schema[] = {displays_table, hazards_table, planets_table, density_table,
                                        displays_index, density_index};
// 1: a row a trade.
const char* const trades_table_1 =
    "CREATE TABLE trades (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,      -- bought, sold: what the player did\n"
    "  units INTEGER NOT NULL,\n"
    "  total INTEGER NOT NULL,\n"
    "  per_unit INTEGER NOT NULL,\n"
    "  seen TEXT                  -- NULL when not known\n"
    ")";
const char* const trades_index_1 =
    "CREATE INDEX IF NOT EXISTS trades_key ON trades (sector, product, action, units, total, per_unit, seen)";
// 2: the trades by blocks.
const char* const trades_table_2 =
    "CREATE TABLE trades (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  keys BLOB NOT NULL,        -- the keys of a block of the save's trades, sorted (store/trade_blocks.h)\n"
    "  records BLOB NOT NULL      -- the trades, in the order made; last, so that it is written in place\n"
    ")";

const char* const schema_1[] = {saves_table,          game_table,  stock_table,    trades_table_1,
                                follow_marks_table_1, stock_index, trades_index_1, game_index};
const char* const schema_2[] = {saves_table, game_table,  stock_table, trades_table_2, follow_marks_table_1,
                                stock_index, game_index};
const char* const schema_2_marks[] = {saves_table, game_table,  stock_table, trades_table_2, follow_marks_table,
                                      stock_index, game_index};
const char* const schema_3[] = {saves_table,   game_table,     stock_table,   trades_table_2, follow_marks_table,
                                stock_index,   game_index,     displays_table, hazards_table,  planets_table,
                                density_table, displays_index, density_index};
// Each schema a file of a version may hold, oldest first; the last is the
// one new files get, and the one older files are brought to in a save.
struct version_schema {
  int version;
  std::span<const char* const> statements;
};
constexpr int schema_versions[] = {1, 2, 2, 3};
const version_schema schemas[] = {{schema_versions[0], schema_1},
                                  {schema_versions[1], schema_2},
                                  {schema_versions[2], schema_2_marks},
                                  {schema_versions[3], schema_3}};
static_assert(std::size(schema_versions) == std::size(schemas) &&
                  schema_versions[std::size(schema_versions) - 1] == side_db_version,
              "the last schema is of this version");

const std::span<const char* const> current_schema = schemas[std::size(schemas) - 1].statements;

// Rows that no column type shows wrong, but that the program could not read
// back: by version, queries that give a row where there is one.
// 2: a block's keys are whole entries (store/trade_blocks.h).
const std::vector<std::string> block_rules = {"SELECT 1 FROM trades WHERE length(keys) % " +
                                              std::to_string(trade_blocks::entry_bytes) + " <> 0 LIMIT 1"};
const std::vector<std::string>* const row_rules[] = {nullptr, &block_rules, &block_rules};
static_assert(std::size(row_rules) == side_db_version, "rules for each version");

// A connection closed however its user ends.
struct connection {
  sqlite3* db = nullptr;
  ~connection() { close(); }
  void close() {
    sqlite3_close(db);
    db = nullptr;
  }
  std::string error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
  bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
};

struct statement {
  sqlite3_stmt* s = nullptr;
  ~statement() { sqlite3_finalize(s); }
};

bool prepare(sqlite3* db, const char* sql, statement& st) {
  return sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr) == SQLITE_OK;
}

// A column's value, only where it has the type the schema gives it: a
// file's rows are data, and a value of another type is a damaged row.
bool int_at(sqlite3_stmt* s, int column, int64_t& v) {
  if (sqlite3_column_type(s, column) != SQLITE_INTEGER) return false;
  v = sqlite3_column_int64(s, column);
  return true;
}
// `or_null`: NULL is allowed, and read as "".
bool text_at(sqlite3_stmt* s, int column, std::string& v, bool or_null = false) {
  int type = sqlite3_column_type(s, column);
  if (type == SQLITE_NULL && or_null) {
    v.clear();
    return true;
  }
  if (type != SQLITE_TEXT) return false;
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  v.assign(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(s, column)));
  return true;
}
bool blob_at(sqlite3_stmt* s, int column, const unsigned char*& p, size_t& n) {
  if (sqlite3_column_type(s, column) != SQLITE_BLOB) return false;
  p = static_cast<const unsigned char*>(sqlite3_column_blob(s, column));
  n = static_cast<size_t>(sqlite3_column_bytes(s, column));
  if (!p) n = 0;
  return true;
}

const char* const damaged_rows = "its rows are damaged";

// One integer a query gives, or `otherwise`.
int64_t single(sqlite3* db, const char* sql, int64_t otherwise) {
  statement st;
  int64_t v = otherwise;
  if (!prepare(db, sql, st) || sqlite3_step(st.s) != SQLITE_ROW || !int_at(st.s, 0, v)) return otherwise;
  return v;
}

// What SQLite keeps in sqlite_schema for one statement of the program's.
struct schema_object {
  std::string type, name, table, sql;
  bool may_be_missing = false;
};

// A version's schema as SQLite keeps it, and for each of its tables a query
// that gives a row whose value is not of its column's declared type (or
// NULL where the column takes none).
struct known_schema {
  bool made = false;  // false: SQLite could not make it (out of memory)
  std::vector<schema_object> objects;
  std::vector<std::pair<std::string, std::string>> wrong_types;  // table, query
};

// The SQL for a value of `column` that is not of `declared` type.
std::string wrong_type(const std::string& column, std::string declared, bool not_null) {
  for (char& ch : declared) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const char* type = declared == "INTEGER" ? "integer"
                     : declared == "TEXT"  ? "text"
                     : declared == "BLOB"  ? "blob"
                     : declared == "REAL"  ? "real"
                                           : nullptr;
  if (!type) return "";
  return std::string("typeof(\"") + column + "\") NOT IN ('" + type + "'" + (not_null ? "" : ", 'null'") + ")";
}

// Made from the statements in a database in memory, so that what a file
// must hold is exactly what SQLite made of the program's own text.
known_schema derive_schema(std::span<const char* const> statements) {
  known_schema k;
  connection m;
  if (sqlite3_open_v2(":memory:", &m.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return k;
  statement rows;
  if (!prepare(m.db, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid", rows)) return k;
  for (const char* sql : statements) {
    if (!m.exec(sql)) return k;
    const bool optional = std::strstr(sql, "IF NOT EXISTS") != nullptr;
    size_t seen = 0;
    while (sqlite3_step(rows.s) == SQLITE_ROW) {
      if (seen++ < k.objects.size()) continue;
      schema_object o;
      text_at(rows.s, 0, o.type);
      text_at(rows.s, 1, o.name);
      text_at(rows.s, 2, o.table);
      text_at(rows.s, 3, o.sql, true);
      o.may_be_missing = optional;
      k.objects.push_back(o);
    }
    sqlite3_reset(rows.s);
  }
  for (const schema_object& o : k.objects) {
    if (o.type != "table") continue;
    statement columns;
    if (!prepare(m.db, ("PRAGMA table_info(\"" + o.name + "\")").c_str(), columns)) return k;
    std::string where;
    while (sqlite3_step(columns.s) == SQLITE_ROW) {
      std::string name, declared;
      text_at(columns.s, 1, name);
      text_at(columns.s, 2, declared);
      std::string wrong = wrong_type(name, declared, sqlite3_column_int(columns.s, 3) != 0);
      if (!wrong.empty()) where += (where.empty() ? "" : " OR ") + wrong;
    }
    if (!where.empty()) k.wrong_types.emplace_back(o.name, "SELECT 1 FROM \"" + o.name + "\" WHERE " + where + " LIMIT 1");
  }
  k.made = true;
  return k;
}

// The schemas of `version`, from 1 to side_db_version.
std::vector<const known_schema*> schemas_of(int64_t version) {
  static const std::vector<known_schema> all = [] {
    std::vector<known_schema> v;
    for (const version_schema& s : schemas) v.push_back(derive_schema(s.statements));
    return v;
  }();
  std::vector<const known_schema*> of;
  for (size_t i = 0; i < all.size(); ++i)
    if (schemas[i].version == version) of.push_back(&all[i]);
  return of;
}

// Size and FNV-1a checksum: what tells one content of the .inf from another.
// Taken in steps, so that a file's stamp needs no copy of the file.
struct stamper {
  uint64_t h = 0xcbf29ce484222325ull;
  size_t count = 0;
  void add(const void* bytes, size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    count += n;
  }
  std::string text() const {
    char out[48];
    std::snprintf(out, sizeof out, "%zu:%016llx", count, static_cast<unsigned long long>(h));
    return out;
  }
};

std::string stamp_of(const void* bytes, size_t count) {
  stamper s;
  s.add(bytes, count);
  return s.text();
}

// The stamp of the file as it is now; "none" when it cannot be read.
std::string stamp_of_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "none";
  stamper s;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.add(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return s.text();
}

// The last save, in `id`, when the .inf never took its content: 0 when
// there is none. False when the row cannot be read.
bool unlanded_save(sqlite3* db, const std::string& database, int64_t& id) {
  id = 0;
  statement st;
  if (!prepare(db, "SELECT id, inf_before, inf_after FROM saves ORDER BY id DESC LIMIT 1", st)) return false;
  int step = sqlite3_step(st.s);
  if (step == SQLITE_DONE) return true;
  int64_t last = 0;
  std::string before, after;
  if (step != SQLITE_ROW || !int_at(st.s, 0, last) || !text_at(st.s, 1, before) || !text_at(st.s, 2, after))
    return false;
  if (before != after && stamp_of_file(database) == before) id = last;
  return true;
}

// What opening a side database found. not_ours: its content is not a side
// database of ours (damaged, or not what the program wrote), so a save
// keeps it aside and makes one afresh; failed: it could not be looked at
// (a file it needs, the disk, a lock), and is left as it is.
enum class found { ok, not_ours, newer, failed };
struct verdict {
  found what = found::ok;
  std::string why;
};

// An error of SQLite's: the file and the disk (failed), or what it found in
// the file (anything else).
verdict sqlite_error(sqlite3* db, const std::string& why) {
  switch (db ? sqlite3_errcode(db) : SQLITE_NOMEM) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_PERM:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT: return {found::failed, why};
    default: return {found::not_ours, why};
  }
}

// Whether every row of `sql` is absent: the query gives no row.
bool gives_no_row(sqlite3* db, const std::string& sql, verdict& v) {
  statement st;
  int step = prepare(db, sql.c_str(), st) ? sqlite3_step(st.s) : SQLITE_ERROR;
  if (step == SQLITE_DONE) return true;
  v = step == SQLITE_ROW ? verdict{found::not_ours, damaged_rows} : sqlite_error(db, sqlite3_errmsg(db));
  return false;
}

// Whether every block's records read whole (store/trade_blocks.h), as a
// reader will read them.
verdict blocks_read_whole(connection& c) {
  statement st;
  if (!prepare(c.db, "SELECT records FROM trades", st)) return sqlite_error(c.db, c.error());
  int step;
  trade_row r;
  while ((step = sqlite3_step(st.s)) == SQLITE_ROW) {
    const unsigned char* p = nullptr;
    size_t bytes = 0;
    if (!blob_at(st.s, 0, p, bytes)) return {found::not_ours, damaged_rows};
    for (const unsigned char* end = p + bytes; p && p < end;)
      if (!trade_blocks::read_record(p, end, r)) return {found::not_ours, "its trades are damaged"};
  }
  return step == SQLITE_DONE ? verdict{} : sqlite_error(c.db, c.error());
}

// Whether the open file's schema is exactly `known` (apart from the
// indexes SQLite makes for a table's keys); `tables`: the tables it holds.
verdict same_schema(connection& c, const known_schema& known, std::vector<std::string>& tables) {
  tables.clear();
  if (!known.made) return {found::failed, "out of memory"};
  statement rows;
  if (!prepare(c.db, "SELECT type, name, tbl_name, sql FROM sqlite_schema", rows)) return sqlite_error(c.db, c.error());
  size_t present = 0, required = 0;
  for (const schema_object& o : known.objects) required += !o.may_be_missing;
  int step;
  while ((step = sqlite3_step(rows.s)) == SQLITE_ROW) {
    schema_object o;
    bool texts = text_at(rows.s, 0, o.type) && text_at(rows.s, 1, o.name) && text_at(rows.s, 2, o.table) &&
                 text_at(rows.s, 3, o.sql, true);
    auto same = [&](const schema_object& k) {
      return k.type == o.type && k.name == o.name && k.table == o.table && k.sql == o.sql &&
             (sqlite3_column_type(rows.s, 3) == SQLITE_NULL) == k.sql.empty();
    };
    auto it = std::find_if(known.objects.begin(), known.objects.end(), same);
    if (texts && it != known.objects.end()) {
      present += !it->may_be_missing;
      tables.push_back(o.name);
      continue;
    }
    // The index SQLite makes for a key of one of our tables.
    bool key_index = texts && o.type == "index" && o.name.starts_with("sqlite_autoindex_") &&
                     sqlite3_column_type(rows.s, 3) == SQLITE_NULL &&
                     std::any_of(known.objects.begin(), known.objects.end(),
                                 [&](const schema_object& k) { return k.type == "table" && k.name == o.table; });
    if (!key_index) return {found::not_ours, "its schema is not one this program made (" + (o.name.empty() ? "?" : o.name) + ")"};
  }
  if (step != SQLITE_DONE) return sqlite_error(c.db, c.error());
  if (present != required) return {found::not_ours, "its tables are not all there"};
  return {};
}

// Whether the open file is a side database of ours, with what the program
// wrote and nothing else: its schema exactly one the program made for its
// version, every value of its column's type.
verdict check(connection& c) {
  int64_t id = single(c.db, "PRAGMA application_id", -1);
  int64_t version = single(c.db, "PRAGMA user_version", -1);
  if (id == -1 || version == -1) return sqlite_error(c.db, c.error());
  if (id != application_id) return {found::not_ours, "it is not a side database of TALVORE"};
  if (version > side_db_version)
    return {found::newer, "its schema version " + std::to_string(version) + " is newer than this program's " +
                              std::to_string(side_db_version)};
  if (version < 1) return {found::not_ours, "it holds no schema"};
  {
    statement st;
    if (!prepare(c.db, "PRAGMA integrity_check(1)", st) || sqlite3_step(st.s) != SQLITE_ROW)
      return sqlite_error(c.db, c.error());
    std::string ok;
    if (!text_at(st.s, 0, ok) || ok != "ok") return {found::not_ours, "it is damaged"};
  }
  const known_schema* known = nullptr;
  std::vector<std::string> tables;
  verdict v;
  for (const known_schema* k : schemas_of(version)) {
    v = same_schema(c, *k, tables);
    if (v.what == found::ok) {
      known = k;
      break;
    }
    if (v.what == found::failed) return v;
  }
  if (!known) return v.what == found::ok ? verdict{found::not_ours, "it holds no schema"} : v;
  for (const auto& [table, sql] : known->wrong_types)
    if (std::find(tables.begin(), tables.end(), table) != tables.end() && !gives_no_row(c.db, sql, v)) return v;
  if (const std::vector<std::string>* rules = row_rules[version - 1])
    for (const std::string& sql : *rules)
      if (!gives_no_row(c.db, sql, v)) return v;
  return version >= 2 ? blocks_read_whole(c) : verdict{};
}

// A name that is there as anything but a regular file (a link, a folder,
// a pipe) is never opened: "" when the name is free or a regular file.
std::string refused(const std::string& name, bool& exists) {
  struct stat st{};
  exists = ::lstat(name.c_str(), &st) == 0;
  if (!exists) return errno == ENOENT ? "" : reason(errno);
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  return "";
}

// The files SQLite opens beside the database: each must be missing, or a
// regular file of one name that this run may use (`write`: write too).
// Anything else (a pipe would hold the run, a folder or a link would make
// a sound file look damaged) is left alone, and the database with it:
// "" or the line that says which.
std::string beside_refused(const std::string& name, bool write) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::string file = name + suffix;
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return file + ": " + reason(errno);
    }
    std::string what;
    if (S_ISLNK(st.st_mode)) what = "it is a link";
    else if (const char* kind = not_a_file(st.st_mode)) what = kind;
    else if (st.st_nlink > 1) what = "it has a second name (a hard link)";
    else if (::faccessat(AT_FDCWD, file.c_str(), write ? R_OK | W_OK : R_OK, AT_EACCESS) != 0)
      what = "it cannot be used: " + reason(errno);
    if (!what.empty()) return file + " beside it is not a file this program can use (" + what + "); it was left alone";
  }
  return "";
}

// Whether this run may write the side database: the file where it is
// there, and its folder, where SQLite makes its journal. "" or why not.
std::string unwritable(const std::string& name, bool exists) {
  const std::string folder = directory_of(name);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && may_not_write(errno)) {
    return "its folder " + folder_named(name) + " cannot be written";
  }
  if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && may_not_write(errno))
    return "it cannot be written";
  return "";
}

// Whether the file's header says it is in WAL mode (bytes 18 and 19).
bool header_says_wal(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char header[20] = {};
  ssize_t n = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  return n == static_cast<ssize_t>(sizeof header) && std::memcmp(header, "SQLite format 3", 16) == 0 &&
         (header[18] == 2 || header[19] == 2);
}

// Opens a side database as every opener must: the file is data, never
// code (no trigger, view or function of its schema runs, and SQLite's
// defensive mode is on), and a writer keeps its journal as a file beside
// it that goes once a transaction is done (a file in WAL mode is brought
// back to that). Then checks it.
verdict open_checked(connection& c, const std::string& name, bool write, bool create = false) {
  int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW |
              (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(name.c_str(), &c.db, flags, nullptr) != SQLITE_OK) return sqlite_error(c.db, c.error());
  sqlite3_extended_result_codes(c.db, 1);
  const std::pair<int, int> settings[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                          {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                          {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                          {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}};
  for (auto [op, value] : settings) {
    int now = -1;
    if (sqlite3_db_config(c.db, op, value, &now) != SQLITE_OK || now != value)
      return {found::failed, "SQLite cannot be set to read it as data only"};
  }
  sqlite3_busy_timeout(c.db, 5000);
  // The check reads every page: with SQLite's usual cache of 2 MiB, it was
  // the largest part of a run's memory.
  std::string pragmas = "PRAGMA cache_size = -" + std::to_string(write_cache_kib);
  if (write) pragmas += "; PRAGMA synchronous = FULL";
  if (!c.exec(pragmas.c_str())) return sqlite_error(c.db, c.error());
  if (header_says_wal(name)) {
    if (!write) return {found::failed, "it is in WAL mode; the next run that may write it brings it back"};
    statement st;
    std::string mode;
    if (!prepare(c.db, "PRAGMA journal_mode = DELETE", st) || sqlite3_step(st.s) != SQLITE_ROW)
      return sqlite_error(c.db, c.error());
    if (!text_at(st.s, 0, mode) || mode != "delete") return {found::failed, "it cannot be brought out of WAL mode"};
  }
  return create ? verdict{} : check(c);
}

const char* status_text(bool buying) { return buying ? "buying" : "selling"; }

bool item_of(const std::string& text, trade_item& item) {
  for (trade_item i : {trade_item::fuel, trade_item::organics, trade_item::equipment})
    if (text == item_name(i)) {
      item = i;
      return true;
    }
  return false;
}

// Takes back the rows of a save that never landed, and makes room: of each
// key only the latest row before this save stays, so a later unlanded save
// can still be taken back.
bool take_back_and_prune(connection& c, int64_t unlanded) {
  if (unlanded) {
    for (const char* sql : {"DELETE FROM game WHERE save = ?", "DELETE FROM stock WHERE save = ?",
                            "DELETE FROM trades WHERE save = ?", "DELETE FROM follow_marks WHERE save = ?",
                            "DELETE FROM displays WHERE save = ?", "DELETE FROM hazards WHERE save = ?",
                            "DELETE FROM planets WHERE save = ?", "DELETE FROM density WHERE save = ?",
                            "DELETE FROM saves WHERE id = ?"}) {
      statement del;
      if (!prepare(c.db, sql, del)) return false;
      sqlite3_bind_int64(del.s, 1, unlanded);
      if (sqlite3_step(del.s) != SQLITE_DONE) return false;
    }
  }
  return c.exec(
      "DELETE FROM stock WHERE save < (SELECT max(save) FROM stock AS later "
      "WHERE later.sector = stock.sector AND later.product = stock.product);"
      "DELETE FROM game WHERE save < (SELECT max(save) FROM game AS later WHERE later.key = game.key);"
      // A log's marks of its last reading stay, one a save, for its trades'
      // count; only the latest needs its memory.
      "DELETE FROM follow_marks WHERE reading < (SELECT max(reading) FROM follow_marks AS later "
      "WHERE later.log = follow_marks.log);"
      "UPDATE follow_marks SET memory = '' WHERE memory <> '' AND save < (SELECT max(save) FROM follow_marks AS later "
      "WHERE later.log = follow_marks.log);"
      // A sector's latest display stands whole; a planet's latest display.
      "DELETE FROM displays WHERE save < (SELECT max(save) FROM displays AS later WHERE later.sector = displays.sector);"
      "DELETE FROM hazards WHERE save < (SELECT max(save) FROM displays WHERE displays.sector = hazards.sector);"
      "DELETE FROM planets WHERE number = 0 AND save < "
      "(SELECT max(save) FROM displays WHERE displays.sector = planets.sector);"
      "DELETE FROM planets WHERE number <> 0 AND save < "
      "(SELECT max(save) FROM planets AS later WHERE later.number = planets.number);"
      "DELETE FROM density WHERE save < (SELECT max(save) FROM density AS later WHERE later.sector = density.sector);");
}

// Binds a text, copied.
void bind_text(sqlite3_stmt* s, int column, const std::string& t) {
  sqlite3_bind_text(s, column, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

// Runs a statement of no rows and makes it ready for the next.
bool run(sqlite3_stmt* s) {
  bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  return ok;
}

// Adds a block. The records are written into the row once it is there, so
// that SQLite makes no copy of them in memory on the way.
bool insert_block(sqlite3* db, sqlite3_stmt* insert, int64_t save, const std::string& records,
                  const std::string& keys) {
  sqlite3_bind_int64(insert, 1, save);
  sqlite3_bind_blob(insert, 2, keys.data(), static_cast<int>(keys.size()), SQLITE_STATIC);
  sqlite3_bind_zeroblob(insert, 3, static_cast<int>(records.size()));
  if (!run(insert)) return false;
  if (records.empty()) return true;
  sqlite3_blob* blob = nullptr;
  bool ok = sqlite3_blob_open(db, "main", "trades", "records", sqlite3_last_insert_rowid(db), 1, &blob) == SQLITE_OK &&
            sqlite3_blob_write(blob, records.data(), static_cast<int>(records.size()), 0) == SQLITE_OK;
  return sqlite3_blob_close(blob) == SQLITE_OK && ok;
}

// A trade of a file of the first schema, from its sector column on.
// known: false when its product is none of ours (the row is passed over);
// the result is false when a column is not of its type.
bool first_schema_trade(sqlite3_stmt* s, trade_row& r, bool& known, int first = 0) {
  int64_t sector = 0, units = 0;
  std::string product, action;
  if (!int_at(s, first, sector) || !text_at(s, first + 1, product) || !text_at(s, first + 2, action) ||
      !int_at(s, first + 3, units) || !int_at(s, first + 4, r.total) || !int_at(s, first + 5, r.per_unit) ||
      !text_at(s, first + 6, r.seen, true))
    return false;
  known = item_of(product, r.item);
  r.sector = static_cast<int16_t>(sector);
  r.sold = action == "sold";
  r.units = static_cast<int32_t>(units);
  return true;
}

bool migrate_trades(connection& c);

// Brings a file of an older schema to this one, inside the save's
// transaction: 1's trades, a row a trade, become blocks (each save's, in
// the order made); 2 gains the tables of what the displays show.
bool migrate(connection& c) {
  int64_t version = single(c.db, "PRAGMA user_version", -1);
  if (version == side_db_version) return true;
  if (version == 1 && !migrate_trades(c)) return false;
  if (version != 1 && version != 2) return false;
  for (const char* sql : sightings_schema)
    if (!c.exec(sql)) return false;
  std::string bump = "PRAGMA user_version = " + std::to_string(side_db_version);
  return c.exec(bump.c_str());
}

bool migrate_trades(connection& c) {
  if (!c.exec("ALTER TABLE trades RENAME TO trades_1") || !c.exec(trades_table_2)) return false;
  statement old, insert;
  if (!prepare(c.db, "SELECT save, sector, product, action, units, total, per_unit, seen FROM trades_1 ORDER BY rowid",
               old) ||
      !prepare(c.db, "INSERT INTO trades (save, keys, records) VALUES (?, ?, ?)", insert))
    return false;
  std::string records;
  std::vector<trade_blocks::trade_key> keys;
  int64_t block_save = 0;
  auto flush = [&] {
    if (keys.empty()) return true;
    trade_blocks::block_dedupe block(keys);
    block.stored();
    bool ok = insert_block(c.db, insert.s, block_save, records, block.entries());
    records.clear();
    keys.clear();
    return ok;
  };
  trade_row r;
  int step;
  while ((step = sqlite3_step(old.s)) == SQLITE_ROW) {
    int64_t save = 0;
    bool known = false;
    if (!int_at(old.s, 0, save) || !first_schema_trade(old.s, r, known, 1)) return false;
    if (save != block_save || keys.size() == trade_blocks::block_trades) {
      if (!flush()) return false;
      block_save = save;
    }
    if (known) keys.push_back(trade_blocks::append_record(records, r));
  }
  if (step != SQLITE_DONE || !flush()) return false;
  sqlite3_finalize(old.s);
  old.s = nullptr;
  return c.exec("DROP TABLE trades_1");
}

// Whether the file's follow_marks are of the first form, a row a log.
bool marks_of_first_form(sqlite3* db) {
  return single(db, "SELECT count(*) FROM pragma_table_info('follow_marks') WHERE name = 'reading'", -1) == 0;
}

// The follow's marks of before, a row a log, become the mark of the last
// save; they carry no memory.
bool migrate_marks(connection& c) {
  if (!marks_of_first_form(c.db)) return true;
  bool old = single(c.db, "SELECT count(*) FROM pragma_table_info('follow_marks')", -1) > 0;
  if (old && !c.exec("CREATE TEMP TABLE marks_before AS SELECT log, size, head_length, head_hash FROM follow_marks; "
                     "DROP TABLE follow_marks"))
    return false;
  if (!c.exec(follow_marks_table)) return false;
  return !old || c.exec(
                     "INSERT INTO follow_marks SELECT s.id, log, s.id, size, head_length, head_hash, '' FROM marks_before, "
                     "(SELECT coalesce(max(id), 0) AS id FROM saves) AS s; DROP TABLE marks_before");
}

// Adds what a file of this version may lack: the statements of IF NOT EXISTS.
bool add_missing(connection& c) {
  for (const char* sql : current_schema)
    if (std::strstr(sql, "IF NOT EXISTS") && !c.exec(sql)) return false;
  return true;
}

// Once the save's blocks are all in, the trades they found stored already
// are forgotten: a block of only those goes, the others keep the keys of
// their own trades alone.
bool forget_flags(connection& c, int64_t first) {
  std::vector<int64_t> ids;
  {
    statement st;
    if (!prepare(c.db, "SELECT rowid FROM trades WHERE rowid >= ? ORDER BY rowid", st)) return false;
    sqlite3_bind_int64(st.s, 1, first);
    while (sqlite3_step(st.s) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st.s, 0));
  }
  statement block, update, remove;
  if (!prepare(c.db, "SELECT length(records), keys FROM trades WHERE rowid = ?", block) ||
      !prepare(c.db, "UPDATE trades SET keys = ? WHERE rowid = ?", update) ||
      !prepare(c.db, "DELETE FROM trades WHERE rowid = ?", remove))
    return false;
  std::string own;
  for (int64_t id : ids) {
    sqlite3_bind_int64(block.s, 1, id);
    int64_t length = 0;
    const unsigned char* entries = nullptr;
    size_t bytes = 0;
    if (sqlite3_step(block.s) != SQLITE_ROW || !int_at(block.s, 0, length) || !blob_at(block.s, 1, entries, bytes))
      return false;
    if (length == 0) {
      sqlite3_reset(block.s);
      sqlite3_bind_int64(remove.s, 1, id);
      if (!run(remove.s)) return false;
      continue;
    }
    own.clear();
    for (size_t at = 0; at + trade_blocks::entry_bytes <= bytes; at += trade_blocks::entry_bytes)
      if (entries[at + trade_blocks::entry_bytes - 1] == 0)
        own.append(reinterpret_cast<const char*>(entries + at), trade_blocks::entry_bytes);
    bool changed = own.size() != bytes;
    sqlite3_reset(block.s);
    if (!changed) continue;
    sqlite3_bind_blob(update.s, 1, own.data(), static_cast<int>(own.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update.s, 2, id);
    if (!run(update.s)) return false;
  }
  return true;
}

// Adds the save's trades by blocks. The same log read again must not count
// its trades twice: of equal trades only those beyond what is stored
// already are added. Each block's keys are merged with those of the blocks
// before it; those of this save keep, until it is done, the trades found
// stored already as well (flagged), for the count of trades made.
//
// A follow's reading of a log is one reading across its saves: the trades
// of its earlier saves count as made in this one, stored already or not
// (so their flags stay), and are not among those stored before.
bool insert_trades(connection& c, int64_t save, const trade_spool& trades, std::string& why,
                   const follow_save* follow) {
  int64_t first = single(c.db, "SELECT coalesce(max(rowid), 0) + 1 FROM trades", -1);
  statement earlier, same, insert;
  if (first < 0 ||
      !prepare(c.db,
               "SELECT keys FROM trades WHERE rowid < ?1 AND save NOT IN "
               "(SELECT save FROM follow_marks WHERE log = ?2 AND reading = ?3)",
               earlier) ||
      !prepare(c.db,
               "SELECT keys FROM trades WHERE rowid >= ?1 OR save IN "
               "(SELECT save FROM follow_marks WHERE log = ?2 AND reading = ?3)",
               same) ||
      !prepare(c.db, "INSERT INTO trades (save, keys, records) VALUES (?, ?, ?)", insert))
    return false;
  for (sqlite3_stmt* st : {earlier.s, same.s}) {
    sqlite3_bind_int64(st, 1, first);
    bind_text(st, 2, follow ? follow->log : std::string());
    sqlite3_bind_int64(st, 3, follow ? follow->mark.reading : 0);
  }
  // Counts a block's trades in the stored blocks of `st`; false when it cannot.
  auto count_in = [&](trade_blocks::block_dedupe& block, sqlite3_stmt* st, bool same_save) {
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* entries = nullptr;
      size_t bytes = 0;
      if (!blob_at(st, 0, entries, bytes) || !block.count(entries, bytes, same_save)) {
        why = "its trades are damaged";
        break;
      }
    }
    sqlite3_reset(st);
    return step == SQLITE_DONE;
  };
  std::string records;
  std::vector<uint32_t> starts;
  std::vector<trade_blocks::trade_key> keys;
  bool ok = true, any_stored = false;
  auto flush = [&] {
    trade_blocks::block_dedupe block(keys);
    // This save's earlier blocks matter only to trades the earlier saves hold.
    if (!count_in(block, earlier.s, false) || (block.any_earlier() && !count_in(block, same.s, true)))
      return false;
    // The new trades' records move up over those stored already.
    std::vector<bool> already = block.stored();
    size_t kept = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      if (already[i]) {
        any_stored = true;
        continue;
      }
      size_t end = i + 1 < keys.size() ? starts[i + 1] : records.size();
      std::memmove(records.data() + kept, records.data() + starts[i], end - starts[i]);
      kept += end - starts[i];
    }
    records.resize(kept);
    bool done = insert_block(c.db, insert.s, save, records, block.entries());
    records.clear();
    starts.clear();
    keys.clear();
    return done;
  };
  if (int e = trades.each([&](const trade_row& r) {
        starts.push_back(static_cast<uint32_t>(records.size()));
        keys.push_back(trade_blocks::append_record(records, r));
        if (keys.size() == trade_blocks::block_trades) ok = flush();
        return ok;
      })) {
    why = "cannot read back this log's trades: " + reason(e);
    return false;
  }
  if (!ok || (!keys.empty() && !flush())) return false;
  return !any_stored || follow || forget_flags(c, first);
}

bool insert_mark(connection& c, int64_t save, const follow_save& follow) {
  statement st;
  if (!prepare(c.db,
               "INSERT INTO follow_marks (save, log, reading, size, head_length, head_hash, memory) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               st))
    return false;
  const follow_mark& m = follow.mark;
  sqlite3_bind_int64(st.s, 1, save);
  bind_text(st.s, 2, follow.log);
  sqlite3_bind_int64(st.s, 3, m.reading);
  sqlite3_bind_int64(st.s, 4, m.size);
  sqlite3_bind_int64(st.s, 5, m.head_length);
  sqlite3_bind_int64(st.s, 6, static_cast<sqlite3_int64>(m.head_hash));
  bind_text(st.s, 7, m.memory);
  return run(st.s);
}

// Binds a planet's columns from `at` on: number to fighters.
void bind_planet(sqlite3_stmt* s, int at, const planet_row& p) {
  sqlite3_bind_int64(s, at, p.number);
  bind_text(s, at + 1, p.class_);
  bind_text(s, at + 2, p.name);
  sqlite3_bind_int(s, at + 3, p.shielded ? 1 : 0);
  sqlite3_bind_int(s, at + 4, p.citadel);
  const int64_t amounts[] = {p.fuel, p.organics, p.equipment, p.fighters};
  for (int i = 0; i < 4; ++i) sqlite3_bind_int64(s, at + 5 + i, amounts[i]);
}
void bind_when(sqlite3_stmt* s, int at, const std::string& log, const seen_when& w) {
  bind_text(s, at, log);
  sqlite3_bind_int64(s, at + 1, w.offset);
  bind_text(s, at + 2, w.time);
}

bool insert_sightings(connection& c, int64_t save, const sightings& sights) {
  if (sights.empty()) return true;
  statement display, hazard, planet, density;
  if (!prepare(c.db, "INSERT INTO displays (save, sector, log, position, seen) VALUES (?, ?, ?, ?, ?)", display) ||
      !prepare(c.db, "INSERT INTO hazards (save, sector, kind, count, owner, detail, ship) VALUES (?, ?, ?, ?, ?, ?, ?)",
               hazard) ||
      !prepare(c.db,
               "INSERT INTO planets (save, sector, number, class, name, shielded, citadel, fuel, organics, equipment, "
               "fighters, log, position, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               planet) ||
      !prepare(c.db,
               "INSERT INTO density (save, sector, density, warps, navhaz, anomaly, explored, log, position, seen) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               density))
    return false;
  // A display that lists nothing is kept only where it says that what an
  // earlier one listed is gone: most displays list nothing.
  std::vector<bool> stored(65536);
  {
    statement shown;
    if (!prepare(c.db, "SELECT DISTINCT sector FROM displays", shown)) return false;
    int64_t n = 0;
    while (sqlite3_step(shown.s) == SQLITE_ROW)
      if (int_at(shown.s, 0, n)) stored[static_cast<uint16_t>(n)] = true;
  }
  auto insert_planet = [&](int16_t sector, const planet_row& p, const seen_when& when) {
    sqlite3_bind_int64(planet.s, 1, save);
    sqlite3_bind_int(planet.s, 2, sector);
    bind_planet(planet.s, 3, p);
    bind_when(planet.s, 12, sights.log, when);
    return run(planet.s);
  };
  bool ok = true;
  sights.bare.each([&](int16_t sector, const seen_when& when) {
    if (!ok || !stored[static_cast<uint16_t>(sector)]) return;
    sqlite3_bind_int64(display.s, 1, save);
    sqlite3_bind_int(display.s, 2, sector);
    bind_when(display.s, 3, sights.log, when);
    ok = run(display.s);
  });
  if (!ok) return false;
  for (const display_sighting& d : sights.displays) {
    if (d.hazards.empty() && d.planets.empty() && !stored[static_cast<uint16_t>(d.sector)]) continue;
    sqlite3_bind_int64(display.s, 1, save);
    sqlite3_bind_int(display.s, 2, d.sector);
    bind_when(display.s, 3, sights.log, d.when);
    if (!run(display.s)) return false;
    for (const hazard_row& h : d.hazards) {
      sqlite3_bind_int64(hazard.s, 1, save);
      sqlite3_bind_int(hazard.s, 2, d.sector);
      sqlite3_bind_text(hazard.s, 3, hazard_name(h.kind), -1, SQLITE_STATIC);
      sqlite3_bind_int64(hazard.s, 4, h.count);
      bind_text(hazard.s, 5, h.owner);
      bind_text(hazard.s, 6, h.detail);
      bind_text(hazard.s, 7, h.ship);
      if (!run(hazard.s)) return false;
    }
    for (planet_row p : d.planets) {
      p.number = 0;
      if (!insert_planet(d.sector, p, d.when)) return false;
    }
  }
  for (const planet_sighting& p : sights.planets)
    if (!insert_planet(p.sector, p.planet, p.when)) return false;
  for (const density_sighting& d : sights.density) {
    sqlite3_bind_int64(density.s, 1, save);
    sqlite3_bind_int(density.s, 2, d.sector);
    sqlite3_bind_int64(density.s, 3, d.density);
    sqlite3_bind_int(density.s, 4, d.warps);
    sqlite3_bind_int(density.s, 5, d.navhaz);
    sqlite3_bind_int(density.s, 6, d.anomaly ? 1 : 0);
    sqlite3_bind_int(density.s, 7, d.explored ? 1 : 0);
    bind_when(density.s, 8, sights.log, d.when);
    if (!run(density.s)) return false;
  }
  return true;
}

bool insert_facts(connection& c, int64_t save, const screen_facts& facts, std::string& why,
                  const follow_save* follow) {
  statement game, stock;
  if (!prepare(c.db, "INSERT INTO game (save, key, value) VALUES (?, ?, ?)", game) ||
      !prepare(c.db, "INSERT INTO stock (save, sector, product, status, amount, percent, seen) VALUES (?, ?, ?, ?, ?, ?, ?)",
               stock))
    return false;
  const std::pair<const char*, int64_t> keys[] = {
      {"sectors", facts.game_sectors}, {"holds", facts.holds}, {"turns_per_warp", facts.turns_per_warp},
      {"ship_sector", facts.ship_sector}};
  for (auto [key, value] : keys) {
    if (value == 0) continue;
    sqlite3_bind_int64(game.s, 1, save);
    sqlite3_bind_text(game.s, 2, key, -1, SQLITE_STATIC);
    sqlite3_bind_int64(game.s, 3, value);
    if (!run(game.s)) return false;
  }
  // The facts hold only a port's latest report of a product.
  for (const stock_row& r : facts.stock) {
    sqlite3_bind_int64(stock.s, 1, save);
    sqlite3_bind_int(stock.s, 2, r.sector);
    sqlite3_bind_text(stock.s, 3, item_name(r.item), -1, SQLITE_STATIC);
    sqlite3_bind_text(stock.s, 4, status_text(r.buying), -1, SQLITE_STATIC);
    sqlite3_bind_int64(stock.s, 5, r.amount);
    sqlite3_bind_int(stock.s, 6, r.percent);
    bind_text(stock.s, 7, r.seen);
    if (!run(stock.s)) return false;
  }
  return insert_sightings(c, save, facts.sights) &&
         (facts.trades.empty() || insert_trades(c, save, facts.trades, why, follow));
}

std::string make_schema(connection& c) {
  std::string sql = "BEGIN IMMEDIATE;";
  for (const char* statement : current_schema) sql += std::string(statement) + ";\n";
  sql += "PRAGMA application_id = " + std::to_string(application_id) +
         "; PRAGMA user_version = " + std::to_string(side_db_version) + "; COMMIT;";
  if (!c.exec(sql.c_str())) {
    std::string why = c.error();
    c.exec("ROLLBACK");
    return why;
  }
  return "";
}

// Removes the new files, and their journals, that openers killed while
// they made one left beside it.
void remove_stale_new_files(const std::string& name) {
  size_t slash = name.rfind('/');
  const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".";
  for (const char* suffix : {".tmp", ".tmp-journal"}) remove_files_of_ended_runs(directory_of(name), prefix, suffix);
}

// Makes a new side database under a temporary name and gives it its name
// once its schema is in, so that no opener, however it ends, leaves an
// empty file there (which the next run would keep aside as damaged). One
// that another process made meanwhile is the one opened. "" or why not.
std::string make_new(connection& c, const std::string& name) {
  const std::string temp = temp_beside(name);
  const std::string journal = temp + "-journal";
  ::unlink(journal.c_str());
  {
    connection t;
    verdict v = open_checked(t, temp, true, true);
    std::string why = v.what == found::ok ? make_schema(t) : v.why;
    if (!why.empty()) {
      t.close();
      ::unlink(temp.c_str());
      ::unlink(journal.c_str());
      return why;
    }
  }
  int err = ::link(temp.c_str(), name.c_str()) == 0 ? 0 : errno;
  // A file system without second names: the lock keeps other writers away.
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)
    err = ::rename(temp.c_str(), name.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (err && err != EEXIST) return reason(err);
  sync_folder_of(name);
  verdict v = open_checked(c, name, true);
  return v.what == found::ok ? "" : v.why;
}

}  // namespace

std::string content_stamp(const void* bytes, size_t count) { return stamp_of(bytes, count); }
std::string file_stamp(const std::string& name) { return stamp_of_file(name); }

std::string side_db_name(const std::string& database) {
  std::string base = database;
  if (base.size() >= 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
  return base + ".db";
}

namespace {

bool read_when(sqlite3_stmt* s, int at, seen_when& w, int64_t save) {
  w.save = save;
  return text_at(s, at, w.log) && int_at(s, at + 1, w.offset) && text_at(s, at + 2, w.time);
}

bool read_planet(sqlite3_stmt* s, int at, planet_row& p) {
  int64_t number = 0, shielded = 0, citadel = 0;
  if (!int_at(s, at, number) || !text_at(s, at + 1, p.class_) || !text_at(s, at + 2, p.name) ||
      !int_at(s, at + 3, shielded) || !int_at(s, at + 4, citadel) || !int_at(s, at + 5, p.fuel) ||
      !int_at(s, at + 6, p.organics) || !int_at(s, at + 7, p.equipment) || !int_at(s, at + 8, p.fighters))
    return false;
  p.number = static_cast<int32_t>(number);
  p.shielded = shielded != 0;
  p.citadel = static_cast<int>(citadel);
  return true;
}

// What the displays showed, of the saves that landed (`left_out` is one
// that did not); a file of an older schema has none yet.
std::string read_sightings(connection& c, int64_t left_out, side_contents& out) {
  if (single(c.db, "PRAGMA user_version", -1) < 3) return "";
  statement displays, hazards, planets, density;
  if (!prepare(c.db,
               "SELECT sector, save, log, position, seen FROM displays AS d WHERE save <> ?1 AND save = "
               "(SELECT max(save) FROM displays WHERE sector = d.sector AND save <> ?1) ORDER BY sector",
               displays) ||
      !prepare(c.db, "SELECT sector, save, kind, count, owner, detail, ship FROM hazards WHERE save <> ?1 ORDER BY rowid",
               hazards) ||
      !prepare(c.db,
               "SELECT sector, save, number, class, name, shielded, citadel, fuel, organics, equipment, fighters, "
               "log, position, seen FROM planets AS p WHERE save <> ?1 AND (number = 0 OR save = "
               "(SELECT max(save) FROM planets WHERE number = p.number AND save <> ?1)) ORDER BY sector, number, rowid",
               planets) ||
      !prepare(c.db,
               "SELECT sector, density, warps, navhaz, anomaly, explored, log, position, seen, save FROM density AS d "
               "WHERE save <> ?1 AND save = (SELECT max(save) FROM density WHERE sector = d.sector AND save <> ?1) "
               "ORDER BY sector",
               density))
    return c.error();
  for (sqlite3_stmt* s : {displays.s, hazards.s, planets.s, density.s}) sqlite3_bind_int64(s, 1, left_out);
  auto done = [&](int step) -> std::string { return step == SQLITE_DONE ? "" : step == SQLITE_ROW ? damaged_rows : c.error(); };
  // Each sector's latest display, and the save it came in.
  std::map<int64_t, std::pair<size_t, int64_t>> shown;
  int step;
  while ((step = sqlite3_step(displays.s)) == SQLITE_ROW) {
    display_sighting d;
    int64_t sector = 0, save = 0;
    if (!int_at(displays.s, 0, sector) || !int_at(displays.s, 1, save) || !read_when(displays.s, 2, d.when, save))
      break;
    d.sector = static_cast<int16_t>(sector);
    shown[sector] = {out.displays.size(), save};
    out.displays.push_back(std::move(d));
  }
  if (step != SQLITE_DONE) return done(step);
  auto display_of = [&](int64_t sector, int64_t save) -> display_sighting* {
    auto it = shown.find(sector);
    return it == shown.end() || it->second.second != save ? nullptr : &out.displays[it->second.first];
  };
  while ((step = sqlite3_step(hazards.s)) == SQLITE_ROW) {
    int64_t sector = 0, save = 0;
    std::string kind;
    hazard_row h;
    if (!int_at(hazards.s, 0, sector) || !int_at(hazards.s, 1, save) || !text_at(hazards.s, 2, kind) ||
        !int_at(hazards.s, 3, h.count) || !text_at(hazards.s, 4, h.owner) || !text_at(hazards.s, 5, h.detail) ||
        !text_at(hazards.s, 6, h.ship))
      break;
    if (!hazard_of(kind, h.kind)) continue;
    if (display_sighting* d = display_of(sector, save)) d->hazards.push_back(std::move(h));
  }
  if (step != SQLITE_DONE) return done(step);
  while ((step = sqlite3_step(planets.s)) == SQLITE_ROW) {
    int64_t sector = 0, save = 0;
    planet_sighting p;
    if (!int_at(planets.s, 0, sector) || !int_at(planets.s, 1, save) || !read_planet(planets.s, 2, p.planet) ||
        !read_when(planets.s, 11, p.when, save))
      break;
    p.sector = static_cast<int16_t>(sector);
    if (p.planet.number != 0) {
      out.planets.push_back(std::move(p));
    } else if (display_sighting* d = display_of(sector, save)) {
      d->planets.push_back(std::move(p.planet));
    }
  }
  if (step != SQLITE_DONE) return done(step);
  while ((step = sqlite3_step(density.s)) == SQLITE_ROW) {
    density_sighting d;
    int64_t sector = 0, warps = 0, navhaz = 0, anomaly = 0, explored = 0, save = 0;
    if (!int_at(density.s, 0, sector) || !int_at(density.s, 1, d.density) || !int_at(density.s, 2, warps) ||
        !int_at(density.s, 3, navhaz) || !int_at(density.s, 4, anomaly) || !int_at(density.s, 5, explored) ||
        !int_at(density.s, 9, save) || !read_when(density.s, 6, d.when, save))
      break;
    d.sector = static_cast<int16_t>(sector);
    d.warps = static_cast<int>(warps);
    d.navhaz = static_cast<int>(navhaz);
    d.anomaly = anomaly != 0;
    d.explored = explored != 0;
    out.density.push_back(std::move(d));
  }
  return done(step);
}

}  // namespace

std::string read_side_db(const std::string& database, side_contents& out, side_part part) {
  out = {};
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return why;
  if (!exists) return "";
  // One that may be written is opened so: a transaction a killed run left
  // is taken back, as any reader of SQLite's does.
  const bool write = unwritable(name, true).empty();
  if (std::string why = beside_refused(name, write); !why.empty()) return why;
  connection c;
  if (verdict v = open_checked(c, name, write); v.what != found::ok) {
    int code = sqlite3_extended_errcode(c.db);
    if (code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY)
      return "a run was stopped in the middle of saving it; the next run on the game puts it right";
    return v.why;
  }
  int64_t left_out = 0;
  if (!unlanded_save(c.db, database, left_out)) return damaged_rows;
  // A file of the first schema, a row a trade, is read as it is until a save brings it up to date.
  const bool first_schema = single(c.db, "PRAGMA user_version", -1) == 1;
  statement game, stock, trades;
  if (!prepare(c.db,
               "SELECT key, value FROM game AS g WHERE save <> ?1 AND save = "
               "(SELECT max(save) FROM game WHERE key = g.key AND save <> ?1) ORDER BY key",
               game) ||
      !prepare(c.db,
               "SELECT sector, product, status, amount, percent, seen FROM stock AS s WHERE save <> ?1 AND save = "
               "(SELECT max(save) FROM stock WHERE sector = s.sector AND product = s.product AND save <> ?1) "
               "ORDER BY sector, product, rowid",
               stock) ||
      !prepare(c.db,
               first_schema ? "SELECT sector, product, action, units, total, per_unit, seen FROM trades "
                              "WHERE save <> ?1 ORDER BY rowid"
                            : "SELECT records FROM trades WHERE save <> ?1 ORDER BY rowid",
               trades))
    return c.error();
  for (sqlite3_stmt* s : {game.s, stock.s, trades.s}) sqlite3_bind_int64(s, 1, left_out);
  auto done = [&](int step) -> std::string { return step == SQLITE_DONE ? "" : step == SQLITE_ROW ? damaged_rows : c.error(); };
  int step;
  while ((step = sqlite3_step(game.s)) == SQLITE_ROW) {
    std::string key;
    int64_t value = 0;
    if (!text_at(game.s, 0, key) || !int_at(game.s, 1, value)) break;
    out.game[key] = value;
  }
  if (step != SQLITE_DONE) return done(step);
  if (part == side_part::game) return "";
  if (part == side_part::sights) return read_sightings(c, left_out, out);
  // A report read twice in one save gives two rows of a product: the later stands.
  while ((step = sqlite3_step(stock.s)) == SQLITE_ROW) {
    stock_row r;
    int64_t sector = 0, amount = 0, percent = 0;
    std::string product, status;
    if (!int_at(stock.s, 0, sector) || !text_at(stock.s, 1, product) || !text_at(stock.s, 2, status) ||
        !int_at(stock.s, 3, amount) || !int_at(stock.s, 4, percent) || !text_at(stock.s, 5, r.seen))
      break;
    if (!item_of(product, r.item)) continue;
    r.sector = static_cast<int16_t>(sector);
    r.buying = status == "buying";
    r.amount = static_cast<int32_t>(amount);
    r.percent = static_cast<int16_t>(percent);
    if (!out.stock.empty() && out.stock.back().sector == r.sector && out.stock.back().item == r.item)
      out.stock.back() = r;
    else
      out.stock.push_back(r);
  }
  if (step != SQLITE_DONE) return done(step);
  if (part == side_part::stock) return "";
  if (std::string why = read_sightings(c, left_out, out); !why.empty()) return why;
  trade_row r;
  while ((step = sqlite3_step(trades.s)) == SQLITE_ROW) {
    if (first_schema) {
      bool known = false;
      if (!first_schema_trade(trades.s, r, known)) break;
      if (known) out.trades.push_back(r);
      continue;
    }
    const unsigned char* p = nullptr;
    size_t bytes = 0;
    if (!blob_at(trades.s, 0, p, bytes)) break;
    const unsigned char* end = p + bytes;
    while (p && p < end)
      if (trade_blocks::read_record(p, end, r)) out.trades.push_back(r);
      else return "its trades are damaged";
  }
  return done(step);
}

namespace {

// Keeps a side database that is not ours aside, and says so: "" or why not.
std::string set_aside(const std::string& name, const std::string& why, told_lines& told) {
  std::string backup = free_backup_name(name);
  if (backup.empty() || ::rename(name.c_str(), backup.c_str()) != 0)
    return name + ": " + why + ", and it could not be kept aside";
  for (const char* leftover : {"-journal", "-wal", "-shm"}) ::unlink((name + leftover).c_str());
  told.tell("talvore: " + name + " could not be used (" + why + "); it was kept as " + backup + " and made afresh");
  return "";
}

// The save's one transaction in the open file.
verdict save_into(connection& c, const std::string& database, int64_t unlanded, const screen_facts& facts,
                  const void* bytes, size_t count, follow_save* follow) {
  std::string before = stamp_of_file(database), after = stamp_of(bytes, count);
  if (!c.exec("BEGIN IMMEDIATE")) return sqlite_error(c.db, c.error());
  bool ok = migrate(c) && migrate_marks(c) && add_missing(c) && take_back_and_prune(c, unlanded);
  int64_t save = 0;
  if (ok) {
    statement st;
    ok = prepare(c.db, "INSERT INTO saves (inf_before, inf_after) VALUES (?, ?)", st);
    if (ok) {
      bind_text(st.s, 1, before);
      bind_text(st.s, 2, after);
      ok = sqlite3_step(st.s) == SQLITE_DONE;
      save = sqlite3_last_insert_rowid(c.db);
    }
  }
  std::string why;
  // A follow's first save begins its reading.
  const int64_t reading = follow ? follow->mark.reading : 0;
  if (follow && follow->mark.reading == 0) follow->mark.reading = save;
  ok = ok && (!follow || insert_mark(c, save, *follow)) && insert_facts(c, save, facts, why, follow) &&
       c.exec("COMMIT");
  if (ok) return {};
  if (follow) follow->mark.reading = reading;
  // What the file holds (its trades' keys) or SQLite found in it, or else
  // the disk or the spool of this log's trades.
  verdict v = why.empty() ? sqlite_error(c.db, c.error())
                          : verdict{why.starts_with("cannot read back") ? found::failed : found::not_ours, why};
  c.exec("ROLLBACK");
  return v;
}

}  // namespace

std::string write_side_db(const std::string& database, const screen_facts& facts, const void* bytes, size_t count,
                          told_lines& told, follow_save* follow) {
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  // A follow's mark is something to write, with no facts too.
  const bool nothing = facts.empty() && !follow;
  if (!exists && (nothing || (!follow && !facts.beyond_bare_displays()))) return "";
  if (std::string why = beside_refused(name, true); !why.empty()) return name + ": " + why;
  // Where it cannot be written, the .inf is saved all the same: what the
  // side database would have kept of this run is all that goes.
  if (std::string why = unwritable(name, exists); !why.empty()) {
    if (!facts.empty())
      told.tell("talvore: " + name + " was left as it was, since " + why +
                ": this run's port stock, trades and game size were not kept");
    return "";
  }
  remove_stale_new_files(name);
  connection c;
  int64_t unlanded = 0;
  if (exists) {
    verdict v = open_checked(c, name, true);
    if (v.what == found::ok && !unlanded_save(c.db, database, unlanded)) v = {found::not_ours, damaged_rows};
    if (v.what == found::newer || v.what == found::failed) return name + ": " + v.why;
    if (v.what == found::not_ours) {
      // Nothing to keep of it then: with nothing new, it stays for the player to look at.
      if (nothing) return "";
      c.close();
      if (std::string why = set_aside(name, v.why, told); !why.empty()) return why;
      exists = false;
    } else if (nothing && unlanded == 0) {
      return "";
    }
  }
  if (!exists)
    if (std::string why = make_new(c, name); !why.empty()) return name + ": " + why;
  verdict w = save_into(c, database, unlanded, facts, bytes, count, follow);
  // Damage that only the save met: a file of its own schema whose pages
  // the check took for sound. Kept aside like any other, and saved afresh.
  if (w.what == found::not_ours && exists) {
    c.close();
    if (std::string why = set_aside(name, w.why, told); !why.empty()) return why;
    if (std::string why = make_new(c, name); !why.empty()) return name + ": " + why;
    // The reading's earlier saves went with the file.
    if (follow) follow->mark.reading = 0;
    w = save_into(c, database, 0, facts, bytes, count, follow);
  }
  return w.what == found::ok ? "" : name + ": " + w.why;
}

std::string read_follow_mark(const std::string& database, const std::string& log, std::optional<follow_mark>& mark) {
  mark.reset();
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  // No side database yet: no follow read this game.
  if (!exists) return "";
  if (std::string why = beside_refused(name, false); !why.empty()) return name + ": " + why;
  connection c;
  if (verdict v = open_checked(c, name, false); v.what != found::ok) return name + ": " + v.why;
  int64_t unlanded = 0;
  if (!unlanded_save(c.db, database, unlanded)) return name + ": " + damaged_rows;
  // Marks of the first form carry no save; the first save of this program brings them up to date.
  const bool first_form = marks_of_first_form(c.db);
  if (first_form && single(c.db, "SELECT count(*) FROM pragma_table_info('follow_marks')", -1) == 0) return "";
  statement st;
  if (!prepare(c.db,
               first_form ? "SELECT size, head_length, head_hash, '', 0 FROM follow_marks WHERE log = ?1 AND ?2 = ?2"
                          : "SELECT size, head_length, head_hash, memory, reading FROM follow_marks "
                            "WHERE log = ?1 AND save <> ?2 ORDER BY save DESC LIMIT 1",
               st))
    return name + ": " + c.error();
  bind_text(st.s, 1, log);
  sqlite3_bind_int64(st.s, 2, unlanded);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) {
    follow_mark m;
    int64_t hash = 0;
    if (!int_at(st.s, 0, m.size) || !int_at(st.s, 1, m.head_length) || !int_at(st.s, 2, hash) ||
        !text_at(st.s, 3, m.memory) || !int_at(st.s, 4, m.reading))
      return name + ": " + damaged_rows;
    m.head_hash = static_cast<uint64_t>(hash);
    if (m.size >= 0 && m.head_length >= 0) mark = m;
    return "";
  }
  return rc == SQLITE_DONE ? "" : name + ": " + c.error();
}
