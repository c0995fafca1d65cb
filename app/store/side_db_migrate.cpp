// The side database's older files brought to this version, and a save's taking back of one that never landed.
#include "store/side_db_detail.h"

namespace side_detail {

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
bool first_schema_trade(sqlite3_stmt* s, trade_row& r, bool& known, int first) {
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

}  // namespace side_detail
