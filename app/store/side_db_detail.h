// The side database's parts, shared by the files that make it up: the
// schema of each version as the statements that make it, the connection
// and its typed readers, the checks an opener makes, the conversions of
// older files and the save's steps. Only store/side_db*.cpp include it.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_state.h"
#include "store/db_lock.h"
#include "store/file_replace.h"
#include "store/side_db.h"
#include "store/trade_blocks.h"

namespace side_detail {

// "TLVR" marks the file as ours.
inline constexpr int application_id = 0x544c5652;

// The page cache of a connection that writes, in KiB: a run stays within
// its memory however many trades the file holds.
inline constexpr int write_cache_kib = 256;

// The schema of each version the program reads, as the statements it makes
// its tables with: the one place their text is written. A file is used only
// when its sqlite_schema holds exactly what these made, and a statement of
// IF NOT EXISTS may be missing from a file of its version (a writer adds
// it). The newest is the one new files get, and the one older files are
// brought to in a save.
inline const char* const saves_table =
    "CREATE TABLE saves (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  inf_before TEXT NOT NULL,  -- the .inf's stamp before the save\n"
    "  inf_after TEXT NOT NULL    -- and after it\n"
    ")";

inline const char* const game_table =
    "CREATE TABLE game (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  key TEXT NOT NULL,         -- sectors, holds, turns_per_warp\n"
    "  value INTEGER NOT NULL\n"
    ")";

inline const char* const stock_table =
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
inline const char* const follow_marks_table_1 =
    "CREATE TABLE IF NOT EXISTS follow_marks (\n"
    "  log TEXT PRIMARY KEY,      -- a followed log, as its follow names it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL -- of its first bytes, so that a new capture is known\n"
    ")";

// 2 as later made: a mark a follow's save, with the reading's state.
inline const char* const follow_marks_table =
    "CREATE TABLE follow_marks (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  log TEXT NOT NULL,         -- a followed log, as its follow names it\n"
    "  reading INTEGER NOT NULL,  -- the first save of this reading of it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL, -- of its first bytes, so that a new capture is known\n"
    "  memory TEXT NOT NULL       -- what the reading carries past those bytes\n"
    ")";

inline const char* const stock_index = "CREATE INDEX stock_key ON stock (sector, product)";

inline const char* const game_index = "CREATE INDEX game_key ON game (key)";

// 3: what the displays, density scans and planets' displays show.
inline const char* const displays_table =
    "CREATE TABLE displays (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,   -- its latest display that listed something, or said it is gone\n"
    "  log TEXT NOT NULL,         -- seen in this log\n"
    "  position INTEGER NOT NULL, -- at this byte of its text\n"
    "  seen TEXT NOT NULL         -- the game time of the latest commerce report before it, or ''\n"
    ")";

inline const char* const hazards_table =
    "CREATE TABLE hazards (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,   -- listed by this save's display of it\n"
    "  kind TEXT NOT NULL,        -- fighters, mines, navhaz, beacon, federals, aliens, traders\n"
    "  count INTEGER NOT NULL,    -- fighters, mines, NavHaz's percent, a group's fighters\n"
    "  owner TEXT NOT NULL,       -- whose fighters or mines; an alien group's race\n"
    "  detail TEXT NOT NULL,      -- the fighters' mode, the mines' type, NavHaz's cause, the beacon, a group's name\n"
    "  ship TEXT NOT NULL         -- a group's ship: name (type)\n"
    ")";

inline const char* const planets_table =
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

inline const char* const density_table =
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
inline const char* const displays_index = "CREATE INDEX displays_key ON displays (sector, save)";

inline const char* const density_index = "CREATE INDEX density_key ON density (sector, save)";

// What version 3 adds, in order. The hazards and planets are read and
// pruned whole, by their displays' index.
inline const char* const sightings_schema[] = {displays_table, hazards_table, planets_table, density_table,
                                        displays_index, density_index};

// 1: a row a trade.
inline const char* const trades_table_1 =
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

inline const char* const trades_index_1 =
    "CREATE INDEX IF NOT EXISTS trades_key ON trades (sector, product, action, units, total, per_unit, seen)";

// 2: the trades by blocks.
inline const char* const trades_table_2 =
    "CREATE TABLE trades (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  keys BLOB NOT NULL,        -- the keys of a block of the save's trades, sorted (store/trade_blocks.h)\n"
    "  records BLOB NOT NULL      -- the trades, in the order made; last, so that it is written in place\n"
    ")";

inline const char* const schema_1[] = {saves_table,          game_table,  stock_table,    trades_table_1,
                                follow_marks_table_1, stock_index, trades_index_1, game_index};

inline const char* const schema_2[] = {saves_table, game_table,  stock_table, trades_table_2, follow_marks_table_1,
                                stock_index, game_index};

inline const char* const schema_2_marks[] = {saves_table, game_table,  stock_table, trades_table_2, follow_marks_table,
                                      stock_index, game_index};

inline const char* const schema_3[] = {saves_table,   game_table,     stock_table,   trades_table_2, follow_marks_table,
                                stock_index,   game_index,     displays_table, hazards_table,  planets_table,
                                density_table, displays_index, density_index};

// Each schema a file of a version may hold, oldest first; the last is the
// one new files get, and the one older files are brought to in a save.
struct version_schema {
  int version;
  std::span<const char* const> statements;
};

inline constexpr int schema_versions[] = {1, 2, 2, 3};

inline const version_schema schemas[] = {{schema_versions[0], schema_1},
                                  {schema_versions[1], schema_2},
                                  {schema_versions[2], schema_2_marks},
                                  {schema_versions[3], schema_3}};

static_assert(std::size(schema_versions) == std::size(schemas) &&
                  schema_versions[std::size(schema_versions) - 1] == side_db_version,
              "the last schema is of this version");

inline const std::span<const char* const> current_schema = schemas[std::size(schemas) - 1].statements;

// Rows that no column type shows wrong, but that the program could not read
// back: by version, queries that give a row where there is one.
// 2: a block's keys are whole entries (store/trade_blocks.h).
inline const std::vector<std::string> block_rules = {"SELECT 1 FROM trades WHERE length(keys) % " +
                                              std::to_string(trade_blocks::entry_bytes) + " <> 0 LIMIT 1"};

inline const std::vector<std::string>* const row_rules[] = {nullptr, &block_rules, &block_rules};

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

inline const char* const damaged_rows = "its rows are damaged";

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

// What opening a side database found. not_ours: its content is not a side
// database of ours (damaged, or not what the program wrote), so a save
// keeps it aside and makes one afresh; failed: it could not be looked at
// (a file it needs, the disk, a lock), and is left as it is.
enum class found { ok, not_ours, newer, failed };

struct verdict {
  found what = found::ok;
  std::string why;
};

inline const char* status_text(bool buying) { return buying ? "buying" : "selling"; }

bool prepare(sqlite3* db, const char* sql, statement& st);

// A column's value, only where it has the type the schema gives it: a
// file's rows are data, and a value of another type is a damaged row.
bool int_at(sqlite3_stmt* s, int column, int64_t& v);

// `or_null`: NULL is allowed, and read as "".
bool text_at(sqlite3_stmt* s, int column, std::string& v, bool or_null = false);

bool blob_at(sqlite3_stmt* s, int column, const unsigned char*& p, size_t& n);

// One integer a query gives, or `otherwise`.
int64_t single(sqlite3* db, const char* sql, int64_t otherwise);

// The SQL for a value of `column` that is not of `declared` type.
std::string wrong_type(const std::string& column, std::string declared, bool not_null);

// Made from the statements in a database in memory, so that what a file
// must hold is exactly what SQLite made of the program's own text.
known_schema derive_schema(std::span<const char* const> statements);

// The schemas of `version`, from 1 to side_db_version.
std::vector<const known_schema*> schemas_of(int64_t version);

std::string stamp_of(const void* bytes, size_t count);

// The stamp of the file as it is now; "none" when it cannot be read.
std::string stamp_of_file(const std::string& name);

// The last save, in `id`, when the .inf never took its content: 0 when
// there is none. False when the row cannot be read.
bool unlanded_save(sqlite3* db, const std::string& database, int64_t& id);

// An error of SQLite's: the file and the disk (failed), or what it found in
// the file (anything else).
verdict sqlite_error(sqlite3* db, const std::string& why);

// Whether every row of `sql` is absent: the query gives no row.
bool gives_no_row(sqlite3* db, const std::string& sql, verdict& v);

// Whether every block's records read whole (store/trade_blocks.h), as a
// reader will read them.
verdict blocks_read_whole(connection& c);

// Whether the open file's schema is exactly `known` (apart from the
// indexes SQLite makes for a table's keys); `tables`: the tables it holds.
verdict same_schema(connection& c, const known_schema& known, std::vector<std::string>& tables);

// Whether the open file is a side database of ours, with what the program
// wrote and nothing else: its schema exactly one the program made for its
// version, every value of its column's type.
verdict check(connection& c);

// A name that is there as anything but a regular file (a link, a folder,
// a pipe) is never opened: "" when the name is free or a regular file.
std::string refused(const std::string& name, bool& exists);

// The files SQLite opens beside the database: each must be missing, or a
// regular file of one name that this run may use (`write`: write too).
// Anything else (a pipe would hold the run, a folder or a link would make
// a sound file look damaged) is left alone, and the database with it:
// "" or the line that says which.
std::string beside_refused(const std::string& name, bool write);

// Whether this run may write the side database: the file where it is
// there, and its folder, where SQLite makes its journal. "" or why not.
std::string unwritable(const std::string& name, bool exists);

// Whether the file's header says it is in WAL mode (bytes 18 and 19).
bool header_says_wal(const std::string& name);

// Opens a side database as every opener must: the file is data, never
// code (no trigger, view or function of its schema runs, and SQLite's
// defensive mode is on), and a writer keeps its journal as a file beside
// it that goes once a transaction is done (a file in WAL mode is brought
// back to that). Then checks it.
verdict open_checked(connection& c, const std::string& name, bool write, bool create = false);

bool item_of(const std::string& text, trade_item& item);

// Takes back the rows of a save that never landed, and makes room: of each
// key only the latest row before this save stays, so a later unlanded save
// can still be taken back.
bool take_back_and_prune(connection& c, int64_t unlanded);

// Binds a text, copied.
void bind_text(sqlite3_stmt* s, int column, const std::string& t);

// Runs a statement of no rows and makes it ready for the next.
bool run(sqlite3_stmt* s);

// Adds a block. The records are written into the row once it is there, so
// that SQLite makes no copy of them in memory on the way.
bool insert_block(sqlite3* db, sqlite3_stmt* insert, int64_t save, const std::string& records,
                  const std::string& keys);

// A trade of a file of the first schema, from its sector column on.
// known: false when its product is none of ours (the row is passed over);
// the result is false when a column is not of its type.
bool first_schema_trade(sqlite3_stmt* s, trade_row& r, bool& known, int first = 0);

// Brings a file of an older schema to this one, inside the save's
// transaction: 1's trades, a row a trade, become blocks (each save's, in
// the order made); 2 gains the tables of what the displays show.
bool migrate(connection& c);

bool migrate_trades(connection& c);

// Whether the file's follow_marks are of the first form, a row a log.
bool marks_of_first_form(sqlite3* db);

// The follow's marks of before, a row a log, become the mark of the last
// save; they carry no memory.
bool migrate_marks(connection& c);

// Adds what a file of this version may lack: the statements of IF NOT EXISTS.
bool add_missing(connection& c);

// Once the save's blocks are all in, the trades they found stored already
// are forgotten: a block of only those goes, the others keep the keys of
// their own trades alone.
bool forget_flags(connection& c, int64_t first);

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
                   const follow_save* follow);

bool insert_mark(connection& c, int64_t save, const follow_save& follow);

// Binds a planet's columns from `at` on: number to fighters.
void bind_planet(sqlite3_stmt* s, int at, const planet_row& p);

void bind_when(sqlite3_stmt* s, int at, const std::string& log, const seen_when& w);

bool insert_sightings(connection& c, int64_t save, const sightings& sights);

bool insert_facts(connection& c, int64_t save, const screen_facts& facts, std::string& why,
                  const follow_save* follow);

std::string make_schema(connection& c);

// Removes the new files, and their journals, that openers killed while
// they made one left beside it.
void remove_stale_new_files(const std::string& name);

// Makes a new side database under a temporary name and gives it its name
// once its schema is in, so that no opener, however it ends, leaves an
// empty file there (which the next run would keep aside as damaged). One
// that another process made meanwhile is the one opened. "" or why not.
std::string make_new(connection& c, const std::string& name);

}  // namespace side_detail
