// The side database opened as data: its stamp, its checks and the refusals of what is not ours.
#include "store/side_db_detail.h"

namespace side_detail {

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
verdict open_checked(connection& c, const std::string& name, bool write, bool create) {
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

bool item_of(const std::string& text, trade_item& item) {
  for (trade_item i : {trade_item::fuel, trade_item::organics, trade_item::equipment})
    if (text == item_name(i)) {
      item = i;
      return true;
    }
  return false;
}

}  // namespace side_detail
