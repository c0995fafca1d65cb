#include "store/side_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_state.h"
#include "store/file_replace.h"
#include "store/trade_blocks.h"

namespace {

// "TLVR" marks the file as ours.
constexpr int application_id = 0x544c5652;
// The page cache of a connection that writes, in KiB: a run stays within
// its memory however many trades the file holds.
constexpr int write_cache_kib = 256;

const char* const schema =
    "CREATE TABLE saves (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  inf_before TEXT NOT NULL,  -- the .inf's stamp before the save\n"
    "  inf_after TEXT NOT NULL    -- and after it\n"
    ");\n"
    "CREATE TABLE game (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  key TEXT NOT NULL,         -- sectors, holds, turns_per_warp\n"
    "  value INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE stock (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,     -- fuel, organics, equipment\n"
    "  status TEXT NOT NULL,      -- buying, selling\n"
    "  amount INTEGER NOT NULL,\n"
    "  percent INTEGER NOT NULL,\n"
    "  seen TEXT NOT NULL         -- the report's game time\n"
    ");\n"
    "CREATE TABLE trades (\n"
    "  save INTEGER NOT NULL REFERENCES saves(id),\n"
    "  keys BLOB NOT NULL,        -- the keys of a block of the save's trades, sorted (store/trade_blocks.h)\n"
    "  records BLOB NOT NULL      -- the trades, in the order made; last, so that it is written in place\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS follow_marks (\n"
    "  log TEXT PRIMARY KEY,      -- a followed log, as its follow names it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL -- of its first bytes, so that a new capture is known\n"
    ");\n"
    "CREATE INDEX stock_key ON stock (sector, product);\n"

    "CREATE INDEX game_key ON game (key);\n";

// A connection closed however its user ends.
struct connection {
  sqlite3* db = nullptr;
  ~connection() { sqlite3_close(db); }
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

// One integer a query gives, or `otherwise`.
int64_t single(sqlite3* db, const char* sql, int64_t otherwise) {
  statement st;
  if (!prepare(db, sql, st) || sqlite3_step(st.s) != SQLITE_ROW) return otherwise;
  return sqlite3_column_int64(st.s, 0);
}

// Size and FNV-1a checksum: what tells one content of the .inf from another.
std::string stamp_of(const void* bytes, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  char text[48];
  std::snprintf(text, sizeof text, "%zu:%016llx", count, static_cast<unsigned long long>(h));
  return text;
}

// The stamp of the file as it is now; "none" when it cannot be read.
std::string stamp_of_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "none";
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return stamp_of(bytes.data(), bytes.size());
}

// The last save, when the .inf never took its content: 0 when there is none.
int64_t unlanded_save(sqlite3* db, const std::string& database) {
  statement st;
  if (!prepare(db, "SELECT id, inf_before, inf_after FROM saves ORDER BY id DESC LIMIT 1", st) ||
      sqlite3_step(st.s) != SQLITE_ROW)
    return 0;
  int64_t id = sqlite3_column_int64(st.s, 0);
  std::string before = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
  std::string after = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 2));
  return before != after && stamp_of_file(database) == before ? id : 0;
}

// Why the open file is not a side database of ours, or "".
std::string check(connection& c) {
  int64_t id = single(c.db, "PRAGMA application_id", -1);
  int64_t version = single(c.db, "PRAGMA user_version", -1);
  if (id == -1 || version == -1) return c.error();
  if (id != application_id) return "it is not a side database of TALVORE";
  if (version > side_db_version)
    return "its schema version " + std::to_string(version) + " is newer than this program's " +
           std::to_string(side_db_version);
  if (version < 1) return "it holds no schema";
  statement st;
  if (!prepare(c.db, "PRAGMA quick_check", st) || sqlite3_step(st.s) != SQLITE_ROW) return c.error();
  const unsigned char* ok = sqlite3_column_text(st.s, 0);
  if (!ok || std::strcmp(reinterpret_cast<const char*>(ok), "ok") != 0) return "it is damaged";
  if (single(c.db,
             "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('saves', 'game', 'stock', 'trades')",
             0) != 4)
    return "its tables are not all there";
  return "";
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

const char* status_text(bool buying) { return buying ? "buying" : "selling"; }

bool item_of(const unsigned char* text, trade_item& item) {
  if (!text) return false;
  for (trade_item i : {trade_item::fuel, trade_item::organics, trade_item::equipment})
    if (std::strcmp(reinterpret_cast<const char*>(text), item_name(i)) == 0) {
      item = i;
      return true;
    }
  return false;
}

std::string text_at(sqlite3_stmt* s, int column) {
  const unsigned char* t = sqlite3_column_text(s, column);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// Takes back the rows of a save that never landed, and makes room: of each
// key only the latest row before this save stays, so a later unlanded save
// can still be taken back.
bool take_back_and_prune(connection& c, int64_t unlanded) {
  if (unlanded) {
    statement st;
    for (const char* sql : {"DELETE FROM game WHERE save = ?", "DELETE FROM stock WHERE save = ?",
                            "DELETE FROM trades WHERE save = ?", "DELETE FROM saves WHERE id = ?"}) {
      statement del;
      if (!prepare(c.db, sql, del)) return false;
      sqlite3_bind_int64(del.s, 1, unlanded);
      if (sqlite3_step(del.s) != SQLITE_DONE) return false;
    }
  }
  return c.exec(
      "DELETE FROM stock WHERE save < (SELECT max(save) FROM stock AS later "
      "WHERE later.sector = stock.sector AND later.product = stock.product);"
      "DELETE FROM game WHERE save < (SELECT max(save) FROM game AS later WHERE later.key = game.key);");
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

// A trade of a file of the first schema, from its sector column on: false
// when its product is none.
bool first_schema_trade(sqlite3_stmt* s, trade_row& r, int first = 0) {
  r.sector = static_cast<int16_t>(sqlite3_column_int(s, first));
  if (!item_of(sqlite3_column_text(s, first + 1), r.item)) return false;
  r.sold = text_at(s, first + 2) == "sold";
  r.units = static_cast<int32_t>(sqlite3_column_int64(s, first + 3));
  r.total = sqlite3_column_int64(s, first + 4);
  r.per_unit = sqlite3_column_int64(s, first + 5);
  r.seen = text_at(s, first + 6);
  return true;
}

// Brings a file of schema 1, a row a trade, to this one, inside the save's
// transaction: each save's trades become blocks, in the order made.
bool migrate(connection& c) {
  int64_t version = single(c.db, "PRAGMA user_version", -1);
  if (version == side_db_version) return true;
  if (version != 1) return false;
  std::string create = std::string(schema);
  create = create.substr(create.find("CREATE TABLE trades"));
  create = create.substr(0, create.find(");\n") + 3);
  if (!c.exec("ALTER TABLE trades RENAME TO trades_1") || !c.exec(create.c_str())) return false;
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
    int64_t save = sqlite3_column_int64(old.s, 0);
    if (save != block_save || keys.size() == trade_blocks::block_trades) {
      if (!flush()) return false;
      block_save = save;
    }
    if (!first_schema_trade(old.s, r, 1)) continue;
    keys.push_back(trade_blocks::append_record(records, r));
  }
  if (step != SQLITE_DONE || !flush()) return false;
  sqlite3_finalize(old.s);
  old.s = nullptr;
  std::string bump = "DROP TABLE trades_1; PRAGMA user_version = " + std::to_string(side_db_version);
  return c.exec(bump.c_str());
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
    if (sqlite3_step(block.s) != SQLITE_ROW) return false;
    if (sqlite3_column_int64(block.s, 0) == 0) {
      sqlite3_reset(block.s);
      sqlite3_bind_int64(remove.s, 1, id);
      if (!run(remove.s)) return false;
      continue;
    }
    const auto* entries = static_cast<const unsigned char*>(sqlite3_column_blob(block.s, 1));
    size_t bytes = static_cast<size_t>(sqlite3_column_bytes(block.s, 1));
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
bool insert_trades(connection& c, int64_t save, const trade_spool& trades, std::string& why) {
  int64_t first = single(c.db, "SELECT coalesce(max(rowid), 0) + 1 FROM trades", -1);
  statement earlier, same, insert;
  if (first < 0 || !prepare(c.db, "SELECT keys FROM trades WHERE rowid < ?", earlier) ||
      !prepare(c.db, "SELECT keys FROM trades WHERE rowid >= ?", same) ||
      !prepare(c.db, "INSERT INTO trades (save, keys, records) VALUES (?, ?, ?)", insert))
    return false;
  sqlite3_bind_int64(earlier.s, 1, first);
  sqlite3_bind_int64(same.s, 1, first);
  // Counts a block's trades in the stored blocks of `st`; false when it cannot.
  auto count_in = [&](trade_blocks::block_dedupe& block, sqlite3_stmt* st, bool same_save) {
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* entries = static_cast<const unsigned char*>(sqlite3_column_blob(st, 0));
      if (!block.count(entries, static_cast<size_t>(sqlite3_column_bytes(st, 0)), same_save)) {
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
  return !any_stored || forget_flags(c, first);
}

bool insert_facts(connection& c, int64_t save, const screen_facts& facts, std::string& why) {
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
  return facts.trades.empty() || insert_trades(c, save, facts.trades, why);
}

// Opens an existing side database for writing, or makes a new one.
std::string open_for_writing(connection& c, const std::string& name, bool make) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (make ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(name.c_str(), &c.db, flags, nullptr) != SQLITE_OK) return c.error();
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, 5000);
  std::string pragmas = "PRAGMA synchronous = FULL; PRAGMA cache_size = -" + std::to_string(write_cache_kib);
  if (!c.exec(pragmas.c_str())) return c.error();
  return "";
}

std::string make_schema(connection& c) {
  std::string sql = std::string("BEGIN IMMEDIATE;") + schema + "PRAGMA application_id = " +
                    std::to_string(application_id) + "; PRAGMA user_version = " + std::to_string(side_db_version) +
                    "; COMMIT;";
  if (!c.exec(sql.c_str())) {
    std::string why = c.error();
    c.exec("ROLLBACK");
    return why;
  }
  return "";
}

}  // namespace

std::string side_db_name(const std::string& database) {
  std::string base = database;
  if (base.size() >= 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
  return base + ".db";
}

std::string ensure_side_db(const std::string& database) {
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  connection c;
  if (std::string why = open_for_writing(c, name, !exists); !why.empty()) return name + ": " + why;
  if (!exists) {
    std::string why = make_schema(c);
    return why.empty() ? "" : name + ": " + why;
  }
  if (std::string why = check(c); !why.empty()) return name + ": " + why;
  return "";
}

std::string read_side_db(const std::string& database, side_contents& out, bool recover, side_part part) {
  out = {};
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return why;
  if (!exists) return "";
  connection c;
  int flags = (recover ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(name.c_str(), &c.db, flags, nullptr) != SQLITE_OK) return c.error();
  sqlite3_extended_result_codes(c.db, 1);
  sqlite3_busy_timeout(c.db, 5000);
  // The check reads every page: with SQLite's usual cache of 2 MiB, it was
  // the largest part of a run's memory.
  c.exec(("PRAGMA cache_size = -" + std::to_string(write_cache_kib)).c_str());
  if (std::string why = check(c); !why.empty()) {
    if (sqlite3_extended_errcode(c.db) == SQLITE_READONLY_ROLLBACK ||
        sqlite3_extended_errcode(c.db) == SQLITE_READONLY)
      return "a run was stopped in the middle of saving it; the next run on the game puts it right";
    return why;
  }
  int64_t left_out = unlanded_save(c.db, database);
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
  while (sqlite3_step(game.s) == SQLITE_ROW) out.game[text_at(game.s, 0)] = sqlite3_column_int64(game.s, 1);
  if (part == side_part::game) return "";
  // A report read twice in one save gives two rows of a product: the later stands.
  while (sqlite3_step(stock.s) == SQLITE_ROW) {
    stock_row r;
    r.sector = static_cast<int16_t>(sqlite3_column_int(stock.s, 0));
    if (!item_of(sqlite3_column_text(stock.s, 1), r.item)) continue;
    r.buying = text_at(stock.s, 2) == "buying";
    r.amount = static_cast<int32_t>(sqlite3_column_int64(stock.s, 3));
    r.percent = static_cast<int16_t>(sqlite3_column_int(stock.s, 4));
    r.seen = text_at(stock.s, 5);
    if (!out.stock.empty() && out.stock.back().sector == r.sector && out.stock.back().item == r.item)
      out.stock.back() = r;
    else
      out.stock.push_back(r);
  }
  if (part == side_part::stock) return "";
  trade_row r;
  while (sqlite3_step(trades.s) == SQLITE_ROW) {
    if (first_schema) {
      if (first_schema_trade(trades.s, r)) out.trades.push_back(r);
      continue;
    }
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(trades.s, 0));
    const unsigned char* end = p + sqlite3_column_bytes(trades.s, 0);
    while (p && p < end)
      if (trade_blocks::read_record(p, end, r)) out.trades.push_back(r);
      else return "its trades are damaged";
  }
  return "";
}

std::string write_side_db(const std::string& database, const screen_facts& facts, const void* bytes, size_t count,
                          told_lines& told) {
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  if (!exists && facts.empty()) return "";
  connection c;
  int64_t unlanded = 0;
  if (exists) {
    std::string why = open_for_writing(c, name, false);
    if (why.empty()) why = check(c);
    if (why.find("newer than") != std::string::npos) return name + ": " + why;
    if (!why.empty()) {
      // Nothing to keep of it then: with nothing new, it stays for the player to look at.
      if (facts.empty()) return "";
      sqlite3_close(c.db);
      c.db = nullptr;
      std::string backup = free_backup_name(name);
      if (backup.empty() || ::rename(name.c_str(), backup.c_str()) != 0)
        return name + ": " + why + ", and it could not be kept aside";
      for (const char* leftover : {"-journal", "-wal", "-shm"}) ::unlink((name + leftover).c_str());
      told.tell("talvore: " + name + " could not be used (" + why + "); it was kept as " + backup +
                " and made afresh");
      exists = false;
    } else {
      unlanded = unlanded_save(c.db, database);
      if (facts.empty() && unlanded == 0) return "";
    }
  }
  if (!exists) {
    if (std::string why = open_for_writing(c, name, true); !why.empty()) return name + ": " + why;
    if (std::string why = make_schema(c); !why.empty()) return name + ": " + why;
  }
  std::string before = stamp_of_file(database), after = stamp_of(bytes, count);
  if (!c.exec("BEGIN IMMEDIATE")) return name + ": " + c.error();
  bool ok = migrate(c) && take_back_and_prune(c, unlanded);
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
  ok = ok && insert_facts(c, save, facts, why) && c.exec("COMMIT");
  if (!ok) {
    if (why.empty()) why = c.error();
    c.exec("ROLLBACK");
    return name + ": " + why;
  }
  return "";
}
