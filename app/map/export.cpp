// The SQLite export: four tables filled in one transaction through prepared
// statements, every value bound as a parameter.
#include "map/export.h"

#include <sqlite3.h>

#include "store/new_file.h"

const char* const export_schema[4] = {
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
};

namespace {

// One connection and its statements, closed however the export ends.
struct export_db {
  sqlite3* db = nullptr;
  sqlite3_stmt* sector_row = nullptr;
  sqlite3_stmt* warp_row = nullptr;
  sqlite3_stmt* port_row = nullptr;
  sqlite3_stmt* price_row = nullptr;
  ~export_db() {
    for (sqlite3_stmt* s : {sector_row, warp_row, port_row, price_row}) sqlite3_finalize(s);
    sqlite3_close(db);
  }
};

std::string error_of(sqlite3* db, const std::string& out) {
  return "cannot write " + out + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

void bind_text_or_null(sqlite3_stmt* s, int column, const std::string& text) {
  if (text.empty())
    sqlite3_bind_null(s, column);
  else
    sqlite3_bind_text(s, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs a prepared statement once and makes it ready for the next row.
bool step(sqlite3_stmt* s) {
  bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return done;
}

bool fill(export_db& x, const known_map& map) {
  for (const sector& rec : map.records) {
    // Only the record the queries see for a number is exported.
    if (find_record(map, rec.sector) != &rec) continue;
    sqlite3_bind_int(x.sector_row, 1, rec.sector);
    bind_text_or_null(x.sector_row, 2, shown_text(rec.region));
    bind_text_or_null(x.sector_row, 3, shown_text(rec.planet));
    if (!step(x.sector_row)) return false;
    std::vector<int> warps = warps_of(rec);
    for (size_t i = 0; i < warps.size(); ++i) {
      sqlite3_bind_int(x.warp_row, 1, rec.sector);
      sqlite3_bind_int(x.warp_row, 2, static_cast<int>(i) + 1);
      sqlite3_bind_int(x.warp_row, 3, warps[i]);
      if (!step(x.warp_row)) return false;
    }
    if (!has_port(rec)) continue;
    sqlite3_bind_int(x.port_row, 1, rec.sector);
    bind_text_or_null(x.port_row, 2, shown_text(rec.port_name));
    sqlite3_bind_int(x.port_row, 3, rec.class_);
    if (!step(x.port_row)) return false;
    for (product p : {product::fuel, product::organics, product::equipment}) {
      int price = stored_price(rec, p);
      if (price == 0) continue;
      int per_unit = price < 0 ? -price : price;
      sqlite3_bind_int(x.price_row, 1, rec.sector);
      sqlite3_bind_text(x.price_row, 2, product_name(p), -1, SQLITE_STATIC);
      sqlite3_bind_int(x.price_row, 3, price > 0 ? 1 : 0);
      if (per_unit > 1)
        sqlite3_bind_int(x.price_row, 4, per_unit);
      else
        sqlite3_bind_null(x.price_row, 4);
      if (!step(x.price_row)) return false;
    }
  }
  return true;
}

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** s) {
  return sqlite3_prepare_v2(db, sql, -1, s, nullptr) == SQLITE_OK;
}

std::string write_export(const known_map& map, const std::string& path, const std::string& out) {
  export_db x;
  // The file exists (we created it empty); SQLite must not create another.
  if (sqlite3_open_v2(path.c_str(), &x.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
    return error_of(x.db, out);
  // A fresh file that is renamed into place only when complete needs no
  // journal; the rename is what makes the export appear whole or not at all.
  if (sqlite3_exec(x.db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return error_of(x.db, out);
  for (const char* statement : export_schema)
    if (sqlite3_exec(x.db, statement, nullptr, nullptr, nullptr) != SQLITE_OK) return error_of(x.db, out);
  if (!prepare(x.db, "INSERT INTO sectors (number, region, planets) VALUES (?, ?, ?)", &x.sector_row) ||
      !prepare(x.db, "INSERT INTO warps (from_sector, position, to_sector) VALUES (?, ?, ?)", &x.warp_row) ||
      !prepare(x.db, "INSERT INTO ports (sector, name, class) VALUES (?, ?, ?)", &x.port_row) ||
      !prepare(x.db, "INSERT INTO prices (sector, product, port_buys, per_unit) VALUES (?, ?, ?, ?)", &x.price_row) ||
      !fill(x, map) || sqlite3_exec(x.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    return error_of(x.db, out);
  return "";
}

}  // namespace

std::string export_sqlite(const known_map& map, const std::string& out) {
  new_file file;
  std::string why = open_new_file(out, file);
  if (why.empty()) why = write_export(map, file.temp, out);
  if (why.empty()) why = finish_new_file(file);
  if (!why.empty()) abandon_new_file(file);
  return why;
}
