#include "store/side_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/run_state.h"

namespace {

// Two rows of trades, `o` and the one being deleted, are the same trade.
#define SAME_TRADE                                                                                     \
  "o.sector = trades.sector AND o.product = trades.product AND o.action = trades.action AND "          \
  "o.units = trades.units AND o.total = trades.total AND o.per_unit = trades.per_unit AND "            \
  "o.seen IS trades.seen"

// "TLVR" marks the file as ours.
constexpr int application_id = 0x544c5652;
constexpr int most_backups = 100;
// The page cache of a connection that writes, in KiB: a run stays within
// its memory however many trades the file holds.
constexpr int write_cache_kib = 512;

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
    "  sector INTEGER NOT NULL,\n"
    "  product TEXT NOT NULL,\n"
    "  action TEXT NOT NULL,      -- bought, sold: what the player did\n"
    "  units INTEGER NOT NULL,\n"
    "  total INTEGER NOT NULL,\n"
    "  per_unit INTEGER NOT NULL,\n"
    "  seen TEXT,                 -- NULL when not known\n"
    "  key INTEGER NOT NULL       -- a hash of the fields above: equal rows have equal keys\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS follow_marks (\n"
    "  log TEXT PRIMARY KEY,      -- a followed log, as its follow names it\n"
    "  size INTEGER NOT NULL,     -- the bytes read of it\n"
    "  head_length INTEGER NOT NULL,\n"
    "  head_hash INTEGER NOT NULL -- of its first bytes, so that a new capture is known\n"
    ");\n"
    "CREATE INDEX stock_key ON stock (sector, product);\n"
    "CREATE INDEX trades_key ON trades (key);\n"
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

std::string free_backup_name(const std::string& name) {
  struct stat st{};
  for (int i = 1; i <= most_backups; ++i) {
    std::string backup = name + ".bak" + (i == 1 ? "" : std::to_string(i));
    if (::lstat(backup.c_str(), &st) != 0 && errno == ENOENT) return backup;
  }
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

const char* action_text(bool sold) { return sold ? "sold" : "bought"; }

// A 64-bit key of a trade's fields as the table holds them (`seen` null
// when not known), so that equal rows are found through one integer index.
// Rows with equal keys are still compared field by field.
int64_t trade_key(int64_t sector, const char* product, const char* action, int64_t units, int64_t total,
                  int64_t per_unit, const char* seen, size_t seen_length) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto bytes = [&h](const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  auto number = [&bytes](int64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * i));
    bytes(b, 8);
  };
  auto text = [&](const char* t, size_t n) {
    number(static_cast<int64_t>(n));
    bytes(t, n);
  };
  number(sector);
  text(product, std::strlen(product));
  text(action, std::strlen(action));
  number(units);
  number(total);
  number(per_unit);
  if (seen) text(seen, seen_length);
  else number(-1);
  // The last bytes are spread over the whole key.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return static_cast<int64_t>(h);
}

int64_t trade_key(const trade_row& r) {
  return trade_key(r.sector, item_name(r.item), action_text(r.sold), r.units, r.total, r.per_unit,
                   r.seen.empty() ? nullptr : r.seen.data(), r.seen.size());
}

// trade_key(sector, product, action, units, total, per_unit, seen) in SQL,
// for the rows of a file made before the keys.
void trade_key_sql(sqlite3_context* context, int, sqlite3_value** v) {
  auto text = [v](int i) {
    const unsigned char* t = sqlite3_value_text(v[i]);
    return t ? reinterpret_cast<const char*>(t) : "";
  };
  const char* seen = nullptr;
  size_t seen_length = 0;
  if (sqlite3_value_type(v[6]) != SQLITE_NULL) {
    seen = text(6);
    seen_length = static_cast<size_t>(sqlite3_value_bytes(v[6]));
  }
  sqlite3_result_int64(context, trade_key(sqlite3_value_int64(v[0]), text(1), text(2), sqlite3_value_int64(v[3]),
                                          sqlite3_value_int64(v[4]), sqlite3_value_int64(v[5]), seen, seen_length));
}

// Brings a file of schema 1 to this one, inside the save's transaction:
// its trades get their keys, and the index of seven columns gives way to
// one of the key.
bool migrate(connection& c) {
  int64_t version = single(c.db, "PRAGMA user_version", -1);
  if (version == side_db_version) return true;
  if (version != 1) return false;
  return c.exec(
      "ALTER TABLE trades ADD COLUMN key INTEGER NOT NULL DEFAULT 0;"
      "UPDATE trades SET key = trade_key(sector, product, action, units, total, per_unit, seen);"
      "DROP INDEX IF EXISTS trades_key;"
      "CREATE INDEX trades_key ON trades (key);"
      "PRAGMA user_version = 2;");
}

// Runs a statement of no rows and makes it ready for the next.
bool run(sqlite3_stmt* s) {
  bool ok = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  return ok;
}

bool insert_trades(connection& c, int64_t save, const trade_spool& trades, std::string& why) {
  int64_t before = single(c.db, "SELECT coalesce(max(rowid), 0) FROM trades", -1);
  statement trade;
  if (before < 0 ||
      !prepare(c.db,
               "INSERT INTO trades (save, sector, product, action, units, total, per_unit, seen, key) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               trade))
    return false;
  sqlite3_bind_int64(trade.s, 1, save);
  bool ok = true;
  if (int e = trades.each([&](const trade_row& r) {
        sqlite3_bind_int(trade.s, 2, r.sector);
        sqlite3_bind_text(trade.s, 3, item_name(r.item), -1, SQLITE_STATIC);
        sqlite3_bind_text(trade.s, 4, action_text(r.sold), -1, SQLITE_STATIC);
        sqlite3_bind_int64(trade.s, 5, r.units);
        sqlite3_bind_int64(trade.s, 6, r.total);
        sqlite3_bind_int64(trade.s, 7, r.per_unit);
        if (r.seen.empty()) sqlite3_bind_null(trade.s, 8);
        else sqlite3_bind_text(trade.s, 8, r.seen.data(), static_cast<int>(r.seen.size()), SQLITE_STATIC);
        sqlite3_bind_int64(trade.s, 9, trade_key(r));
        ok = run(trade.s);
        return ok;
      })) {
    why = "cannot read back this log's trades: " + reason(e);
    return false;
  }
  if (!ok) return false;
  // The same log read again must not count its trades twice: of equal
  // rows only those beyond what is stored already stay. The k-th of a row
  // in this save goes when the rows before it hold k or more of it. The
  // rows to go are all found before any goes.
  statement dedupe;
  if (!prepare(c.db,
               "DELETE FROM trades WHERE rowid > ?1 AND "
               "EXISTS (SELECT 1 FROM trades AS o WHERE o.key = trades.key AND o.rowid <= ?1) AND "
               "(SELECT count(*) FROM trades AS o WHERE o.key = trades.key AND o.rowid > ?1 AND "
               " o.rowid <= trades.rowid AND " SAME_TRADE ") <= "
               "(SELECT count(*) FROM trades AS o WHERE o.key = trades.key AND o.rowid <= ?1 AND " SAME_TRADE ")",
               dedupe))
    return false;
  sqlite3_bind_int64(dedupe.s, 1, before);
  return run(dedupe.s);
}

bool insert_facts(connection& c, int64_t save, const screen_facts& facts, std::string& why) {
  statement game, stock;
  if (!prepare(c.db, "INSERT INTO game (save, key, value) VALUES (?, ?, ?)", game) ||
      !prepare(c.db, "INSERT INTO stock (save, sector, product, status, amount, percent, seen) VALUES (?, ?, ?, ?, ?, ?, ?)",
               stock))
    return false;
  const std::pair<const char*, int64_t> keys[] = {
      {"sectors", facts.game_sectors}, {"holds", facts.holds}, {"turns_per_warp", facts.turns_per_warp}};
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
  if (sqlite3_create_function_v2(c.db, "trade_key", 7, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, trade_key_sql,
                                 nullptr, nullptr, nullptr) != SQLITE_OK)
    return c.error();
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
  if (std::string why = check(c); !why.empty()) {
    if (sqlite3_extended_errcode(c.db) == SQLITE_READONLY_ROLLBACK ||
        sqlite3_extended_errcode(c.db) == SQLITE_READONLY)
      return "a run was stopped in the middle of saving it; the next run on the game puts it right";
    return why;
  }
  int64_t left_out = unlanded_save(c.db, database);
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
               "SELECT sector, product, action, units, total, per_unit, seen FROM trades WHERE save <> ?1 ORDER BY rowid",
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
  while (sqlite3_step(trades.s) == SQLITE_ROW) {
    trade_row r;
    r.sector = static_cast<int16_t>(sqlite3_column_int(trades.s, 0));
    if (!item_of(sqlite3_column_text(trades.s, 1), r.item)) continue;
    r.sold = text_at(trades.s, 2) == "sold";
    r.units = static_cast<int32_t>(sqlite3_column_int64(trades.s, 3));
    r.total = sqlite3_column_int64(trades.s, 4);
    r.per_unit = sqlite3_column_int64(trades.s, 5);
    r.seen = text_at(trades.s, 6);
    out.trades.push_back(std::move(r));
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
