// The SQLite export: its tables filled in one transaction through prepared
// statements, every value bound as a parameter.
#include "map/export.h"

#include <sqlite3.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "core/game_time.h"

// The order and the exact text both matter. build_export runs these from first to last, SQLite
// keeps each statement's text, comments included, and is_export compares that text by index.
// Editing even a comment here makes files already written unrecognised, unless the former text is
// kept as stock_before_iso is. Inserting a table also shifts the indexes 4 and 5 that
// export_statement uses.
const char* const export_schema[10] = {
    "CREATE TABLE sectors (\n"
    "  number INTEGER PRIMARY KEY,  -- the sector number\n"
    "  region TEXT,                 -- NULL while not known\n"
    "  planets TEXT                 -- NULL when none is known\n"
    ")",
    "CREATE TABLE warps (\n"
    "  from_sector INTEGER NOT NULL REFERENCES sectors(number),\n"
    "  position INTEGER NOT NULL,   -- 1 to 6, as the game listed them\n"
    "  to_sector INTEGER NOT NULL,  -- need not be in sectors\n"
    "  PRIMARY KEY (from_sector, position)\n"
    ")",
    "CREATE TABLE ports (\n"
    "  sector INTEGER PRIMARY KEY REFERENCES sectors(number),\n"
    "  name TEXT NOT NULL,\n"
    "  class INTEGER NOT NULL       -- 0 to 9\n"
    ")",
    "CREATE TABLE prices (\n"
    "  sector INTEGER NOT NULL REFERENCES ports(sector),\n"
    "  product TEXT NOT NULL,       -- fuel, organics, equipment\n"
    "  port_buys INTEGER NOT NULL,  -- 1 the port buys it, 0 it sells it\n"
    "  per_unit INTEGER,            -- last price per unit seen; NULL\n"
    "                               -- while only the direction is known\n"
    "  PRIMARY KEY (sector, product)\n"
    ")",
    "CREATE TABLE stock (\n"
    "  sector INTEGER NOT NULL,     -- need not be in sectors\n"
    "  product TEXT NOT NULL,       -- fuel, organics, equipment\n"
    "  status TEXT NOT NULL,        -- buying, selling\n"
    "  amount INTEGER NOT NULL,     -- what the port trades, as last reported\n"
    "  percent INTEGER NOT NULL,    -- of its most\n"
    "  seen TEXT NOT NULL,          -- the report's game time\n"
    "  seen_iso TEXT,               -- the same in ISO 8601, which sorts;\n"
    "                               -- NULL when the game's text is not a time\n"
    "  PRIMARY KEY (sector, product)\n"
    ")",
    "CREATE TABLE trades (\n"
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,        -- bought, sold: what the player did\n"
    "  units INTEGER NOT NULL,\n"
    "  total INTEGER NOT NULL,      -- credits\n"
    "  per_unit INTEGER NOT NULL,\n"
    "  seen TEXT,                   -- game time of the port's report; NULL\n"
    "                               -- when not known\n"
    "  seen_iso TEXT                -- the same in ISO 8601; NULL likewise\n"
    ")",
    "CREATE TABLE game (\n"
    "  key TEXT PRIMARY KEY,        -- sectors, holds, turns_per_warp\n"
    "  value INTEGER NOT NULL\n"
    ")",
    "CREATE TABLE hazards (\n"
    "  sector INTEGER NOT NULL,     -- as its latest display listed it\n"
    "  kind TEXT NOT NULL,          -- fighters, mines, navhaz, beacon,\n"
    "                               -- federals, aliens, traders\n"
    "  count INTEGER NOT NULL,      -- fighters, mines, NavHaz's percent,\n"
    "                               -- a group's fighters\n"
    "  owner TEXT,                  -- whose fighters or mines; an alien\n"
    "                               -- group's race; NULL when not shown\n"
    "  detail TEXT,                 -- the fighters' mode, the mines' type,\n"
    "                               -- NavHaz's cause, the beacon's text,\n"
    "                               -- a group's name\n"
    "  ship TEXT,                   -- a group's ship: name (type)\n"
    "  log TEXT NOT NULL,           -- the display was seen in this log,\n"
    "  position INTEGER NOT NULL,   -- at this byte of its text,\n"
    "  seen TEXT                    -- after the report of this game time;\n"
    "                               -- NULL when none was read before it\n"
    ")",
    "CREATE TABLE planets (\n"
    "  sector INTEGER NOT NULL,\n"
    "  number INTEGER,              -- NULL: from the sector's display alone\n"
    "  class TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  shielded INTEGER NOT NULL,\n"
    "  citadel INTEGER,             -- its level; NULL while not known,\n"
    "  fuel INTEGER,                -- as for the amounts, which are its\n"
    "  organics INTEGER,            -- own display's\n"
    "  equipment INTEGER,\n"
    "  fighters INTEGER,\n"
    "  log TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  seen TEXT\n"
    ")",
    "CREATE TABLE density (\n"
    "  sector INTEGER PRIMARY KEY,  -- as a density scan last showed it\n"
    "  density INTEGER NOT NULL,\n"
    "  warps INTEGER NOT NULL,\n"
    "  navhaz INTEGER NOT NULL,     -- percent\n"
    "  anomaly INTEGER NOT NULL,    -- 1: an anomaly\n"
    "  explored INTEGER NOT NULL,   -- 0: shown in parentheses\n"
    "  log TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  seen TEXT\n"
    ")",
};

namespace {

// The stock and trades tables as exports of 0.3 made them, without the ISO
// times: a file of them is an export too, which a new one may replace.
const char* const stock_before_iso =
    "CREATE TABLE stock (\n"
    "  sector INTEGER NOT NULL,     -- need not be in sectors\n"
    "  product TEXT NOT NULL,       -- fuel, organics, equipment\n"
    "  status TEXT NOT NULL,        -- buying, selling\n"
    "  amount INTEGER NOT NULL,     -- what the port trades, as last reported\n"
    "  percent INTEGER NOT NULL,    -- of its most\n"
    "  seen TEXT NOT NULL,          -- the report's game time\n"
    "  PRIMARY KEY (sector, product)\n"
    ")";
// Must stay byte for byte as it is, since it is compared with text stored in existing files. Here
// seen is the last column, so it has no comma before its comment.
const char* const trades_before_iso =
    "CREATE TABLE trades (\n"
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,        -- bought, sold: what the player did\n"
    "  units INTEGER NOT NULL,\n"
    "  total INTEGER NOT NULL,      -- credits\n"
    "  per_unit INTEGER NOT NULL,\n"
    "  seen TEXT                    -- game time of the port's report; NULL\n"
    "                               -- when not known\n"
    ")";

// Whether `sql` is the export's statement at `at`, as this program or 0.3 wrote it.
bool export_statement(size_t at, const std::string& sql) {
  // The bound is checked before the array is read, so a file with more statements than the schema
  // is turned down here.
  if (at >= std::size(export_schema)) return false;
  if (sql == export_schema[at]) return true;
  // Indexes 4 and 5 are stock and trades in export_schema. Each is judged alone, so the former
  // text is accepted for one table whatever form the other has.
  return (at == 4 && sql == stock_before_iso) || (at == 5 && sql == trades_before_iso);
}

// One connection and its statements, closed however the export ends.
struct export_db {
  // The pointers start as null so that the destructor can run after a failure at any point:
  // finalizing a null statement or closing a null connection does nothing.
  sqlite3* db = nullptr;
  sqlite3_stmt* sector_row = nullptr;
  sqlite3_stmt* warp_row = nullptr;
  sqlite3_stmt* port_row = nullptr;
  sqlite3_stmt* price_row = nullptr;
  sqlite3_stmt* stock_row = nullptr;
  sqlite3_stmt* trade_row = nullptr;
  sqlite3_stmt* game_row = nullptr;
  sqlite3_stmt* hazard_row = nullptr;
  sqlite3_stmt* planet_row = nullptr;
  sqlite3_stmt* density_row = nullptr;
  // Statements go first, because sqlite3_close refuses to close a connection that still has
  // unfinalized ones. A statement added to the struct must be added to this list too.
  ~export_db() {
    for (sqlite3_stmt* s : {sector_row, warp_row, port_row, price_row, stock_row, trade_row, game_row, hazard_row,
                            planet_row, density_row})
      sqlite3_finalize(s);
    sqlite3_close(db);
  }
};

// Empty text becomes NULL, the schema's mark for what is not known. SQLITE_TRANSIENT makes SQLite
// copy the bytes, which is needed because callers pass temporary strings that are gone before step
// runs.
void bind_text_or_null(sqlite3_stmt* s, int column, const std::string& text) {
  if (text.empty())
    sqlite3_bind_null(s, column);
  else
    sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs a prepared statement once and makes it ready for the next row.
bool step(sqlite3_stmt* s) {
  // An INSERT returns no rows, so SQLITE_DONE is its one good outcome. The result is taken before
  // the reset, and clearing the bindings keeps a value from carrying over into the next row.
  bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return done;
}

// Writes a sector's row first, then its warps, port and prices, so the rows that refer to it come
// after it. The first failed step ends the export, and the counts go up only after a row is in.
bool fill(export_db& x, const known_map& map, export_counts& counts) {
  // Records are compared by address with what find_record returns for their number. A second
  // record of the same number is passed over, which also keeps the plain INSERT clear of the
  // primary key on sectors.
  for (const sector& rec : map.records) {
    // Only the record the queries see for a number is exported.
    if (find_record(map, rec.sector) != &rec) continue;
    sqlite3_bind_int(x.sector_row, 1, rec.sector);
    bind_text_or_null(x.sector_row, 2, shown_text(rec.region));
    bind_text_or_null(x.sector_row, 3, shown_text(rec.planet));
    if (!step(x.sector_row)) return false;
    ++counts.sectors;
    std::vector<int> warps = warps_of(rec);
    for (size_t i = 0; i < warps.size(); ++i) {
      sqlite3_bind_int(x.warp_row, 1, rec.sector);
      // Positions count from 1 while the vector counts from 0: warps[0] is stored as position 1.
      sqlite3_bind_int(x.warp_row, 2, static_cast<int>(i) + 1);
      sqlite3_bind_int(x.warp_row, 3, warps[i]);
      if (!step(x.warp_row)) return false;
      ++counts.warps;
    }
    // Comes after the warps, so a sector without a port still has its sector and warp rows; only
    // ports and prices are skipped.
    if (!has_port(rec)) continue;
    sqlite3_bind_int(x.port_row, 1, rec.sector);
    bind_text_or_null(x.port_row, 2, shown_text(rec.port_name));
    sqlite3_bind_int(x.port_row, 3, rec.class_);
    if (!step(x.port_row)) return false;
    ++counts.ports;
    for (product p : {product::fuel, product::organics, product::equipment}) {
      // One number carries both direction and price: above zero the port buys, below zero it
      // sells, and zero gives no row. For example, -35 is stored as port_buys 0 and per_unit 35.
      int price = stored_price(rec, p);
      if (price == 0) continue;
      int per_unit = price < 0 ? -price : price;
      sqlite3_bind_int(x.price_row, 1, rec.sector);
      // SQLITE_STATIC binds the pointer without a copy, so the name that product_name returns has
      // to stay in place until the step is done.
      sqlite3_bind_text(x.price_row, 2, product_name(p), -1, SQLITE_STATIC);
      sqlite3_bind_int(x.price_row, 3, price > 0 ? 1 : 0);
      // A magnitude of 1 means that only the direction is known. So 1 gives port_buys 1 with a
      // NULL price, and -1 gives port_buys 0 with a NULL price.
      if (per_unit > 1)
        sqlite3_bind_int(x.price_row, 4, per_unit);
      else
        sqlite3_bind_null(x.price_row, 4);
      if (!step(x.price_row)) return false;
    }
  }
  return true;
}

// Unlike bind_text_or_null, this keeps an empty string as an empty string, which suits columns
// declared NOT NULL.
void bind_text(sqlite3_stmt* s, int column, const std::string& text) {
  sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A text read from a log, or NULL where it is empty.
void bind_shown(sqlite3_stmt* s, int column, const std::string& text) {
  // The size passed counts the terminating null that c_str() guarantees, hence the + 1.
  bind_text_or_null(s, column, shown_text(text.c_str(), text.size() + 1));
}
// Negative stands for not known and becomes NULL. Zero is a real amount and is stored as 0.
void bind_known(sqlite3_stmt* s, int column, int64_t value) {
  if (value < 0) sqlite3_bind_null(s, column);
  else sqlite3_bind_int64(s, column, value);
}
// Fills three columns in a row, log, position and seen, starting at `column`. Tables that use it
// must keep these three together and in that order; a missing time becomes NULL, while log is
// stored even if empty.
void bind_when(sqlite3_stmt* s, int column, const seen_when& w) {
  bind_text(s, column, shown_text(w.log.c_str(), w.log.size() + 1));
  sqlite3_bind_int64(s, column + 1, w.offset);
  bind_shown(s, column + 2, w.time);
}
// Serves both sources of planets, the sector displays and the planets' own sightings, so the two
// bind the 13 columns alike. The number 0 stands for none and becomes NULL.
void bind_planet(sqlite3_stmt* s, int sector, const planet_row& p, const seen_when& w) {
  sqlite3_bind_int(s, 1, sector);
  if (p.number) sqlite3_bind_int64(s, 2, p.number);
  else sqlite3_bind_null(s, 2);
  bind_text(s, 3, shown_text(p.class_.c_str(), p.class_.size() + 1));
  bind_text(s, 4, shown_text(p.name.c_str(), p.name.size() + 1));
  sqlite3_bind_int(s, 5, p.shielded ? 1 : 0);
  bind_known(s, 6, p.citadel);
  bind_known(s, 7, p.fuel);
  bind_known(s, 8, p.organics);
  bind_known(s, 9, p.equipment);
  bind_known(s, 10, p.fighters);
  bind_when(s, 11, w);
}

// A display with no hazards and no planets adds no rows, so its absence from these tables does not
// tell whether the sector was displayed.
bool fill_sightings(export_db& x, const side_contents& side) {
  for (const display_sighting& d : side.displays) {
    for (const hazard_row& h : d.hazards) {
      sqlite3_bind_int(x.hazard_row, 1, d.sector);
      bind_text(x.hazard_row, 2, hazard_name(h.kind));
      sqlite3_bind_int64(x.hazard_row, 3, h.count);
      bind_shown(x.hazard_row, 4, h.owner);
      bind_shown(x.hazard_row, 5, h.detail);
      bind_shown(x.hazard_row, 6, h.ship);
      bind_when(x.hazard_row, 7, d.when);
      if (!step(x.hazard_row)) return false;
    }
    for (const planet_row& p : d.planets) {
      bind_planet(x.planet_row, d.sector, p, d.when);
      if (!step(x.planet_row)) return false;
    }
  }
  // The planets table has no primary key, so a planet listed by a sector display and also sighted
  // itself gets a row from each.
  for (const planet_sighting& p : side.planets) {
    bind_planet(x.planet_row, p.sector, p.planet, p.when);
    if (!step(x.planet_row)) return false;
  }
  // The density statement is INSERT OR REPLACE with the sector as key: where a sector comes twice,
  // the later entry of the list stays.
  for (const density_sighting& d : side.density) {
    sqlite3_bind_int(x.density_row, 1, d.sector);
    sqlite3_bind_int64(x.density_row, 2, d.density);
    sqlite3_bind_int(x.density_row, 3, d.warps);
    sqlite3_bind_int(x.density_row, 4, d.navhaz);
    sqlite3_bind_int(x.density_row, 5, d.anomaly ? 1 : 0);
    sqlite3_bind_int(x.density_row, 6, d.explored ? 1 : 0);
    bind_when(x.density_row, 7, d.when);
    if (!step(x.density_row)) return false;
  }
  return true;
}

// For stock and game a repeated key replaces the former row, so the order of the lists decides
// which value stays. Trades have no key, and each one is kept.
bool fill_side(export_db& x, const side_contents& side) {
  for (const stock_row& r : side.stock) {
    sqlite3_bind_int(x.stock_row, 1, r.sector);
    bind_text(x.stock_row, 2, item_name(r.item));
    bind_text(x.stock_row, 3, r.buying ? "buying" : "selling");
    sqlite3_bind_int64(x.stock_row, 4, r.amount);
    sqlite3_bind_int(x.stock_row, 5, r.percent);
    bind_text(x.stock_row, 6, shown_text(r.seen.c_str(), r.seen.size() + 1));
    // The game's own text goes to seen, and the converted time beside it. If iso_time gives back
    // an empty string, seen_iso is NULL.
    bind_text_or_null(x.stock_row, 7, iso_time(r.seen));
    if (!step(x.stock_row)) return false;
  }
  for (const trade_row& r : side.trades) {
    sqlite3_bind_int(x.trade_row, 1, r.sector);
    bind_text(x.trade_row, 2, item_name(r.item));
    bind_text(x.trade_row, 3, r.sold ? "sold" : "bought");
    sqlite3_bind_int64(x.trade_row, 4, r.units);
    sqlite3_bind_int64(x.trade_row, 5, r.total);
    sqlite3_bind_int64(x.trade_row, 6, r.per_unit);
    bind_text_or_null(x.trade_row, 7, shown_text(r.seen.c_str(), r.seen.size() + 1));
    bind_text_or_null(x.trade_row, 8, iso_time(r.seen));
    if (!step(x.trade_row)) return false;
  }
  for (const auto& [key, value] : side.game) {
    bind_text(x.game_row, 1, key);
    sqlite3_bind_int64(x.game_row, 2, value);
    if (!step(x.game_row)) return false;
  }
  return fill_sightings(x, side);
}

// The length -1 reads the SQL up to its terminating null. The statement belongs to export_db once
// stored, and its destructor finalizes it.
bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** s) {
  return sqlite3_prepare_v2(db, sql, -1, s, nullptr) == SQLITE_OK;
}

// The export built in memory, then taken as the bytes of its file: the file
// is written by new_file like the picture, so no path of ours is handed to
// SQLite. A database in memory needs no journal.
std::string build_export(const known_map& map, const side_contents& side, std::string& bytes, export_counts& counts) {
  export_db x;
  // SQLite owns the message text and frees it with the connection, so it is copied into a string
  // before x closes on return. The handle is null only when SQLite could not allocate it.
  auto error = [&] { return std::string(x.db ? sqlite3_errmsg(x.db) : "out of memory"); };
  if (sqlite3_open_v2(":memory:", &x.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return error();
  if (sqlite3_exec(x.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return error();
  // The tables must exist before the statements below are prepared, since preparing looks up their
  // names and columns.
  for (const char* statement : export_schema)
    if (sqlite3_exec(x.db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) return error();
  // The || chain runs strictly in order and stops at the first failure: prepare all, fill,
  // fill_side, then COMMIT. The single error() after it reports whichever failed, and an open
  // transaction is dropped when x closes.
  if (!prepare(x.db, "INSERT INTO sectors (number, region, planets) VALUES (?, ?, ?)", &x.sector_row) ||
      !prepare(x.db, "INSERT INTO warps (from_sector, position, to_sector) VALUES (?, ?, ?)", &x.warp_row) ||
      !prepare(x.db, "INSERT INTO ports (sector, name, class) VALUES (?, ?, ?)", &x.port_row) ||
      !prepare(x.db, "INSERT INTO prices (sector, product, port_buys, per_unit) VALUES (?, ?, ?, ?)", &x.price_row) ||
      !prepare(x.db, "INSERT OR REPLACE INTO stock (sector, product, status, amount, percent, seen, seen_iso) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)",
               &x.stock_row) ||
      !prepare(x.db,
               "INSERT INTO trades (sector, product, action, units, total, per_unit, seen, seen_iso) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
               &x.trade_row) ||
      !prepare(x.db, "INSERT OR REPLACE INTO game (key, value) VALUES (?, ?)", &x.game_row) ||
      !prepare(x.db,
               "INSERT INTO hazards (sector, kind, count, owner, detail, ship, log, position, seen) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               &x.hazard_row) ||
      !prepare(x.db,
               "INSERT INTO planets (sector, number, class, name, shielded, citadel, fuel, organics, equipment, "
               "fighters, log, position, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               &x.planet_row) ||
      !prepare(x.db,
               "INSERT OR REPLACE INTO density (sector, density, warps, navhaz, anomaly, explored, log, position, seen) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               &x.density_row) ||
      !fill(x, map, counts) || !fill_side(x, side) || sqlite3_exec(x.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return error();
  sqlite3_int64 size = 0;
  // With flags 0 SQLite returns its own allocated copy of the database, which must be released
  // with sqlite3_free; a null result is reported as lack of memory.
  unsigned char* data = sqlite3_serialize(x.db, "main", &size, 0);
  if (!data) return "out of memory";
  bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  sqlite3_free(data);
  // The header fields a database in memory leaves at zero, as SQLite sets
  // them in a file after its one transaction: the change counter, the
  // counter the version is valid for, and the version.
  auto put = [&](size_t at, uint32_t v) {
    // Writes the number with its highest byte first, as SQLite's header stores integers: put(24,
    // 1) sets bytes 24 to 27 to 0, 0, 0, 1.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  // The header is 100 bytes long, and the last field written ends at byte 99. The counters at 24
  // and 92 must be equal, or SQLite takes the size and version fields as out of date.
  if (bytes.size() >= 100) {
    put(24, 1);
    put(92, 1);
    put(96, static_cast<uint32_t>(sqlite3_libversion_number()));
  }
  return "";
}

}  // namespace

// An empty return means success. bytes is assigned only once the whole database is built, so a
// failure leaves it as it was, while counts may then hold the rows added up to that point.
std::string export_bytes(const known_map& map, const side_contents& side, std::string& bytes, export_counts& counts) {
  counts = {};
  return build_export(map, side, bytes, counts);
}

// Recognises an export by its stored CREATE statements alone and reads no table rows. A file that
// cannot be opened or is no database gives false.
bool is_export(const std::string& path) {
  sqlite3* db = nullptr;
  bool ours = false;
  // Read-only without the create flag, so asking about a missing file does not make one;
  // SQLITE_OPEN_NOFOLLOW refuses a path that is a symbolic link.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // Opening does not yet read the file. A file that is not a database fails here, when SQLite
    // loads the schema, and `ours` stays false. Ordering by rowid gives the statements in the
    // order they were created.
    if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema ORDER BY rowid", -1, &s, nullptr) == SQLITE_OK) {
      size_t at = 0;
      ours = true;
      while (ours && sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* sql = sqlite3_column_text(s, 0);
        // Primary keys that are not row ids add indexes with no statement.
        if (!sql) continue;
        // `at` counts only rows that have a statement, so the automatic index that follows warps
        // does not shift the comparison for ports. The first mismatch ends the loop.
        ours = export_statement(at, reinterpret_cast<const char*>(sql));
        ++at;
      }
      // Matching statements are not enough; their number must also be one of three accepted
      // lengths. This turns down a file that stops at another count, or a read that broke off
      // there, since a failed step ends the loop just as the last row does.
      ours = ours && (at == std::size(export_schema) || at == export_schema_first || at == export_schema_side);
    }
    // Finalized before the close for the same reason as in export_db; s is null here if preparing
    // failed. The close runs even after a failed open, because SQLite usually hands out a handle
    // then too.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return ours;
}
