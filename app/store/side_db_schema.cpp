// The side database's schema as SQLite makes it, and the connection's typed readers.
#include "store/side_db_detail.h"

namespace side_detail {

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
bool text_at(sqlite3_stmt* s, int column, std::string& v, bool or_null) {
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

// One integer a query gives, or `otherwise`.
int64_t single(sqlite3* db, const char* sql, int64_t otherwise) {
  statement st;
  int64_t v = otherwise;
  if (!prepare(db, sql, st) || sqlite3_step(st.s) != SQLITE_ROW || !int_at(st.s, 0, v)) return otherwise;
  return v;
}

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

}  // namespace side_detail
