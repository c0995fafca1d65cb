// A side database of any shape, opened and saved. The first byte picks the
// file: arbitrary bytes (mutations of real side databases among them), or
// one the program made with a change planted from the input (a trigger, a
// view, a column, values of other types, blobs, the schema's text itself).
// Whatever it is, a save either uses it as data or keeps it aside with a
// line and makes one afresh: it never crashes, never runs a trigger, and
// never stops the save after it; what a save wrote reads back.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/screen_facts.h"
#include "store/side_db.h"
#include "support.h"

using fuzz::check;

namespace {

const char* const side_name = "fz.db";
const char* const backup_name = "fz.db.bak";

// Reads the input from its front.
struct input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::string text(size_t most) {
    size_t k = std::min<size_t>(byte() % (most + 1), n);
    std::string t(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return t;
  }
};

// One port's report and a sale there, from two bytes.
void add_facts(screen_facts& facts, uint8_t a, uint8_t b) {
  stock_row s;
  s.sector = static_cast<int16_t>(1 + a % 50);
  s.item = static_cast<trade_item>(1 + b % 3);
  s.buying = b & 4;
  s.amount = a * 13;
  s.percent = static_cast<int16_t>(b % 101);
  s.seen = "12:51:11 PM Sun Aug 03, 2053";
  facts.stock.add(s);
  trade_row t;
  t.sector = s.sector;
  t.item = s.item;
  t.sold = b & 8;
  t.units = 1 + a % 80;
  t.total = t.units * (10 + b);
  t.per_unit = 10 + b;
  t.seen = s.seen;
  facts.trades.add(t);
  facts.game_sectors = 1000 + a;
}

// What the plants put into a made file: statements, with `?` for a value
// the input gives (a text, a blob, a number, or NULL).
const char* const plants[] = {
    "CREATE TRIGGER t1 AFTER INSERT ON saves BEGIN DELETE FROM trades; END",
    "CREATE TRIGGER t2 BEFORE INSERT ON saves BEGIN SELECT RAISE(ABORT, 'no'); END",
    "CREATE TRIGGER t3 AFTER INSERT ON stock BEGIN UPDATE game SET value = -1; END",
    "CREATE VIEW v AS SELECT * FROM trades",
    "CREATE TABLE extra (x)",
    "CREATE INDEX extra_key ON trades (save)",
    "ALTER TABLE stock ADD COLUMN extra INTEGER",
    "ALTER TABLE game ADD COLUMN twice INTEGER GENERATED ALWAYS AS (value * 2) VIRTUAL",
    "UPDATE trades SET keys = ?",
    "UPDATE trades SET records = ?",
    "UPDATE stock SET amount = ?",
    "UPDATE stock SET product = ?",
    "UPDATE game SET key = ?",
    "INSERT INTO saves (inf_before, inf_after) VALUES (?, ?)",
    "INSERT INTO trades (save, keys, records) VALUES ((SELECT max(id) FROM saves), ?, ?)",
    "INSERT INTO follow_marks VALUES ((SELECT max(id) FROM saves), ?, ?, ?, ?, ?, ?)",
    "DELETE FROM saves",
    "DROP TABLE follow_marks",
    "PRAGMA user_version = ?",
    "PRAGMA journal_mode = WAL",
    // The schema's text changed behind SQLite's back.
    "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'NOT NULL', '') WHERE name = 'saves'",
    "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = sql || ?",
};

// Binds each parameter of `s` from the input.
void bind_from(sqlite3_stmt* s, input& in) {
  for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
    uint8_t kind = in.byte();
    std::string t = in.text(40);
    switch (kind % 4) {
      case 0: sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT); break;
      case 1: sqlite3_bind_blob(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT); break;
      case 2: sqlite3_bind_int64(s, i, static_cast<int64_t>(kind) * 1000003 - 64000000); break;
      default: sqlite3_bind_null(s, i); break;
    }
  }
}

// Plants up to four changes, each a statement of `plants` chosen by the input.
void plant(input& in) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(side_name, &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    for (int k = in.byte() % 5; k > 0; --k) {
      const char* sql = plants[in.byte() % std::size(plants)];
      // A statement of two is run whole; one with parameters is bound.
      if (!std::strchr(sql, '?')) {
        sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        continue;
      }
      const char* rest = sql;
      while (rest && *rest) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, rest, -1, &s, &rest) != SQLITE_OK) break;
        if (s) {
          bind_from(s, in);
          while (sqlite3_step(s) == SQLITE_ROW) {
          }
          sqlite3_finalize(s);
        }
      }
    }
  }
  sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::begin_input();
  for (const char* name : {side_name, backup_name, "fz.db-journal", "fz.db-wal", "fz.db-shm", fuzz::data_name})
    fuzz::remove_file(name);
  if (size == 0) return 0;
  input in{data + 1, size - 1};
  // The .inf as each save leaves it: its stamp before and after is the same.
  const std::string inf = "a database's bytes";
  fuzz::write_file(fuzz::data_name, inf.data(), inf.size());
  const bool made = data[0] & 1;
  if (made) {
    // The program's own file, with one save in it, then the plants.
    screen_facts first;
    add_facts(first, in.byte(), in.byte());
    check(write_side_db(fuzz::data_name, first, inf.data(), inf.size(), fuzz::told()).empty(),
          "a first save into no side database failed");
    plant(in);
  } else {
    fuzz::write_file(side_name, in.p, in.n);
  }
  // A reader takes it as data or says why not; it may bring it out of WAL
  // mode, and nothing more.
  side_contents side;
  read_side_db(fuzz::data_name, side);
  const std::string planted = fuzz::read_file(side_name);

  screen_facts facts;
  add_facts(facts, made ? in.byte() : data[0], static_cast<uint8_t>(size));
  fuzz::told().clear();
  std::string why = write_side_db(fuzz::data_name, facts, inf.data(), inf.size(), fuzz::told());
  const bool aside = fuzz::file_exists(backup_name);
  if (aside) {
    check(fuzz::read_file(backup_name) == planted, "what was kept aside is not the file as it was");
    check(!fuzz::told().lines().empty(), "a file kept aside without a line");
  }
  // A file of a newer schema is left for the program that made it.
  const bool newer = why.find("is newer than") != std::string::npos;
  if (!why.empty() && !newer) std::fprintf(stderr, "save: %s\n", why.c_str());
  check(why.empty() || newer, "a save into a side database failed");
  if (newer) return 0;
  std::string read = read_side_db(fuzz::data_name, side);
  if (!read.empty()) std::fprintf(stderr, "read: %s\n", read.c_str());
  check(read.empty(), "what a save wrote does not read back");
  bool found = false;
  for (const stock_row& r : side.stock) found = found || (r.sector == facts.stock[0].sector && r.amount == facts.stock[0].amount);
  check(found, "the saved stock is not there");

  // The save after it goes too.
  screen_facts later;
  add_facts(later, static_cast<uint8_t>(size >> 8), data[size - 1]);
  check(write_side_db(fuzz::data_name, later, inf.data(), inf.size(), fuzz::told()).empty(),
        "the save after a planted side database failed");
  return 0;
}
