/*
 * Keeps one row per log in the follow_marks table of the side database, read before a follow and
 * written after it has got further. Loading and saving each open a connection of their own,
 * prepare one statement and let both go on return. Errors come back as text, an empty string
 * meaning success.
 */
#include "store/follow_mark.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "store/side_db.h"

namespace {

struct db_closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct statement_closer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using db_handle = std::unique_ptr<sqlite3, db_closer>;
using statement = std::unique_ptr<sqlite3_stmt, statement_closer>;

// The database whose side database is `side` ("jour.db" is jour.inf's).
std::string database_of(const std::string& side) {
  std::string base = side;
  // A path without that ending is kept whole: "jour" gives "jour.inf" as well.
  if (base.size() >= 3 && base.compare(base.size() - 3, 3, ".db") == 0) base.resize(base.size() - 3);
  return base + ".inf";
}

// Opens the side database, as the side database's own code opens it (and
// makes it where it is missing, to write); "" or why not.
std::string open(const std::string& path, db_handle& db, bool write) {
  sqlite3* raw = nullptr;
  std::string why = open_side_db(database_of(path), raw, write);
  db.reset(raw);
  return why;
}

std::string prepare(sqlite3* db, const char* sql, statement& s, const std::string& path) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  s.reset(raw);
  return rc == SQLITE_OK ? "" : path + ": " + sqlite3_errmsg(db);
}

}  // namespace

uint64_t head_hash(const char* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) {
    // Where char is signed, the byte 0xE9 without the cast would be sign-extended and flip the
    // upper 56 bits too, giving another hash.
    h ^= static_cast<unsigned char>(p[i]);
    h *= 1099511628211ull;
  }
  return h;
}

std::string sqlite_mark_store::load(const std::string& log, std::optional<follow_mark>& mark) {
  mark.reset();
  // No side database yet: no follow read this game.
  if (struct stat st{}; ::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) return "";
  // Declared before the statement so that it is destroyed after it: sqlite3_close refuses a
  // connection with an unfinalized statement.
  db_handle db;
  statement s;
  if (std::string why = open(path_, db, false); !why.empty()) return why;
  if (std::string why = prepare(db.get(), "SELECT size, head_length, head_hash FROM follow_marks WHERE log = ?1", s, path_);
      !why.empty())
    return why;
  sqlite3_bind_text(s.get(), 1, log.data(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    follow_mark m;
    m.size = sqlite3_column_int64(s.get(), 0);
    m.head_length = sqlite3_column_int64(s.get(), 1);
    // The column is signed, so a hash of 2^63 or more is stored as a negative number; the cast
    // gives back the same 64 bits.
    m.head_hash = static_cast<uint64_t>(sqlite3_column_int64(s.get(), 2));
    // A row with a negative count leaves the mark empty and still succeeds, just as a log without
    // a row does.
    if (m.size >= 0 && m.head_length >= 0) mark = m;
    return "";
  }
  return rc == SQLITE_DONE ? "" : path_ + ": " + sqlite3_errmsg(db.get());
}

std::string sqlite_mark_store::save(const std::string& log, const follow_mark& mark) {
  db_handle db;
  statement s;
  if (std::string why = open(path_, db, true); !why.empty()) return why;
  // The first save of a log inserts its row, later ones overwrite it.
  const char* sql =
      "INSERT INTO follow_marks (log, size, head_length, head_hash) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(log) DO UPDATE SET size = excluded.size, head_length = excluded.head_length, "
      "head_hash = excluded.head_hash";
  if (std::string why = prepare(db.get(), sql, s, path_); !why.empty()) return why;
  sqlite3_bind_text(s.get(), 1, log.data(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.get(), 2, mark.size);
  sqlite3_bind_int64(s.get(), 3, mark.head_length);
  sqlite3_bind_int64(s.get(), 4, static_cast<sqlite3_int64>(mark.head_hash));
  return sqlite3_step(s.get()) == SQLITE_DONE ? "" : path_ + ": " + sqlite3_errmsg(db.get());
}
