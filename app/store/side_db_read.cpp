// The side database read: its contents for the queries and the run, and a log's mark for the follow.
#include "store/side_db.h"

#include "store/side_db_detail.h"

using namespace side_detail;

std::string content_stamp(const void* bytes, size_t count) { return stamp_of(bytes, count); }
std::string file_stamp(const std::string& name) { return stamp_of_file(name); }

// Only a dot exactly fourth from the end counts as the start of an extension: "game.inf" becomes
// "game.db", while "game.data" keeps its ending and becomes "game.data.db". A name shorter than
// four characters just gains ".db".
std::string side_db_name(const std::string& database) {
  std::string base = database;
  if (base.size() >= 4 && base[base.size() - 4] == '.') base.resize(base.size() - 4);
  return base + ".db";
}

namespace {

// Takes three columns in a row from `at`: log, offset, time. The save is passed in because its
// column stands at a different place in each query, so a caller must have read it first.
bool read_when(sqlite3_stmt* s, int at, seen_when& w, int64_t save) {
  w.save = save;
  return text_at(s, at, w.log) && int_at(s, at + 1, w.offset) && text_at(s, at + 2, w.time);
}

// Takes nine columns in a row from `at`, in the order of the planets query. A change to that list
// moves the columns after it too. On false, `p` may be partly filled and is not to be used.
bool read_planet(sqlite3_stmt* s, int at, planet_row& p) {
  int64_t number = 0, shielded = 0, citadel = 0;
  if (!int_at(s, at, number) || !text_at(s, at + 1, p.class_) || !text_at(s, at + 2, p.name) ||
      !int_at(s, at + 3, shielded) || !int_at(s, at + 4, citadel) || !int_at(s, at + 5, p.fuel) ||
      !int_at(s, at + 6, p.organics) || !int_at(s, at + 7, p.equipment) || !int_at(s, at + 8, p.fighters))
    return false;
  p.number = static_cast<int32_t>(number);
  p.shielded = shielded != 0;
  p.citadel = static_cast<int>(citadel);
  return true;
}

// What the displays showed, of the saves that landed (`left_out` is one
// that did not); a file of an older schema has none yet.
std::string read_sightings(connection& c, int64_t left_out, side_contents& out) {
  // migrate adds these tables to files of versions 1 and 2, so before that a prepare of the
  // queries below would fail on a missing table.
  if (single(c.db, "PRAGMA user_version", -1) < 3) return "";
  statement displays, hazards, planets, density;
  // ?1 must be shut out both inside and outside the subquery. If a sector has rows of saves 7 and
  // 9 and 9 did not land, the inner test makes the maximum 7; without it the maximum would be 9,
  // the outer test would drop that row, and the sector would vanish. Planets of number 0 come from
  // every landed save here and are matched to their display further down.
  if (!prepare(c.db,
               "SELECT sector, save, log, position, seen FROM displays AS d WHERE save <> ?1 AND save = "
               "(SELECT max(save) FROM displays WHERE sector = d.sector AND save <> ?1) ORDER BY sector",
               displays) ||
      !prepare(c.db, "SELECT sector, save, kind, count, owner, detail, ship FROM hazards WHERE save <> ?1 ORDER BY rowid",
               hazards) ||
      !prepare(c.db,
               "SELECT sector, save, number, class, name, shielded, citadel, fuel, organics, equipment, fighters, "
               "log, position, seen FROM planets AS p WHERE save <> ?1 AND (number = 0 OR save = "
               "(SELECT max(save) FROM planets WHERE number = p.number AND save <> ?1)) ORDER BY sector, number, rowid",
               planets) ||
      !prepare(c.db,
               "SELECT sector, density, warps, navhaz, anomaly, explored, log, position, seen, save FROM density AS d "
               "WHERE save <> ?1 AND save = (SELECT max(save) FROM density WHERE sector = d.sector AND save <> ?1) "
               "ORDER BY sector",
               density))
    return c.error();
  // An unbound parameter is NULL, and `save <> NULL` is never true, so a statement missed here
  // would give no rows and no error. When every save landed, the value bound is 0.
  for (sqlite3_stmt* s : {displays.s, hazards.s, planets.s, density.s}) sqlite3_bind_int64(s, 1, left_out);
  // The loops below break on a column that does not read, which leaves `step` at SQLITE_ROW. After
  // a loop that value therefore means a damaged row, SQLITE_DONE a full read, and anything else an
  // error of SQLite's.
  auto done = [&](int step) -> std::string { return step == SQLITE_DONE ? "" : step == SQLITE_ROW ? damaged_rows : c.error(); };
  // Each sector's latest display, and the save it came in.
  std::map<int64_t, std::pair<size_t, int64_t>> shown;
  int step;
  while ((step = sqlite3_step(displays.s)) == SQLITE_ROW) {
    display_sighting d;
    int64_t sector = 0, save = 0;
    if (!int_at(displays.s, 0, sector) || !int_at(displays.s, 1, save) || !read_when(displays.s, 2, d.when, save))
      break;
    d.sector = static_cast<int16_t>(sector);
    // The place in the vector is kept, not a pointer, because a later push_back may move the
    // elements.
    shown[sector] = {out.displays.size(), save};
    out.displays.push_back(std::move(d));
  }
  if (step != SQLITE_DONE) return done(step);
  // Null when the sector has no display, or when its latest display came in another save. With
  // displays of sector 5 in saves 7 and 9, a hazard of save 7 finds nothing and is dropped, so an
  // old display's rows never mix into a newer one. The pointer is good because out.displays no
  // longer grows after the loop above.
  auto display_of = [&](int64_t sector, int64_t save) -> display_sighting* {
    auto it = shown.find(sector);
    return it == shown.end() || it->second.second != save ? nullptr : &out.displays[it->second.first];
  };
  while ((step = sqlite3_step(hazards.s)) == SQLITE_ROW) {
    int64_t sector = 0, save = 0;
    std::string kind;
    hazard_row h;
    if (!int_at(hazards.s, 0, sector) || !int_at(hazards.s, 1, save) || !text_at(hazards.s, 2, kind) ||
        !int_at(hazards.s, 3, h.count) || !text_at(hazards.s, 4, h.owner) || !text_at(hazards.s, 5, h.detail) ||
        !text_at(hazards.s, 6, h.ship))
      break;
    // A kind this program does not know is passed over, not taken for damage.
    if (!hazard_of(kind, h.kind)) continue;
    if (display_sighting* d = display_of(sector, save)) d->hazards.push_back(std::move(h));
  }
  if (step != SQLITE_DONE) return done(step);
  while ((step = sqlite3_step(planets.s)) == SQLITE_ROW) {
    int64_t sector = 0, save = 0;
    planet_sighting p;
    // The planet fills columns 2 to 10, so its log, position and time start at 11.
    if (!int_at(planets.s, 0, sector) || !int_at(planets.s, 1, save) || !read_planet(planets.s, 2, p.planet) ||
        !read_when(planets.s, 11, p.when, save))
      break;
    p.sector = static_cast<int16_t>(sector);
    // A numbered planet is listed by itself, with its own time of sighting, even if a later
    // display of the sector lacks it. One without a number cannot be followed from save to save,
    // so it lives only within the display it was seen in.
    if (p.planet.number != 0) {
      out.planets.push_back(std::move(p));
    } else if (display_sighting* d = display_of(sector, save)) {
      d->planets.push_back(std::move(p.planet));
    }
  }
  if (step != SQLITE_DONE) return done(step);
  while ((step = sqlite3_step(density.s)) == SQLITE_ROW) {
    density_sighting d;
    int64_t sector = 0, warps = 0, navhaz = 0, anomaly = 0, explored = 0, save = 0;
    // Column 9, the save, is read before read_when, which takes it by value.
    if (!int_at(density.s, 0, sector) || !int_at(density.s, 1, d.density) || !int_at(density.s, 2, warps) ||
        !int_at(density.s, 3, navhaz) || !int_at(density.s, 4, anomaly) || !int_at(density.s, 5, explored) ||
        !int_at(density.s, 9, save) || !read_when(density.s, 6, d.when, save))
      break;
    d.sector = static_cast<int16_t>(sector);
    d.warps = static_cast<int>(warps);
    d.navhaz = static_cast<int>(navhaz);
    d.anomaly = anomaly != 0;
    d.explored = explored != 0;
    out.density.push_back(std::move(d));
  }
  return done(step);
}


}  // namespace

// Gives "" when the read went well or there is no side database yet, and otherwise the reason.
// After a reason, `out` may still hold the rows read before the failure, so a caller must look at
// the result first. The game's values are read for every part; the other parts return as soon as
// they have theirs.
std::string read_side_db(const std::string& database, side_contents& out, side_part part) {
  out = {};
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return why;
  if (!exists) return "";
  // One that may be written is opened so: a transaction a killed run left
  // is taken back, as any reader of SQLite's does.
  const bool write = unwritable(name, true).empty();
  if (std::string why = beside_refused(name, write); !why.empty()) return why;
  connection c;
  if (verdict v = open_checked(c, name, write); v.what != found::ok) {
    // These codes mean SQLite had to write, as to roll back a journal left behind, on a connection
    // that may only read.
    int code = sqlite3_extended_errcode(c.db);
    if (code == SQLITE_READONLY_ROLLBACK || code == SQLITE_READONLY)
      return "a run was stopped in the middle of saving it; the next run on the game puts it right";
    return v.why;
  }
  int64_t left_out = 0;
  // The unlanded save's rows stay in the file; the queries only pass over them.
  // take_back_and_prune is what deletes them.
  if (!unlanded_save(c.db, database, left_out)) return damaged_rows;
  // A file of the first schema, a row a trade, is read as it is until a save brings it up to date.
  const bool first_schema = single(c.db, "PRAGMA user_version", -1) == 1;
  statement game, stock, trades;
  // As for the sightings, the latest landed row of each key is chosen with ?1 shut out twice.
  // Stock is sorted by sector, product and rowid so that rows of the same product stand side by
  // side, oldest first; the loop over it depends on that.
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
  auto done = [&](int step) -> std::string { return step == SQLITE_DONE ? "" : step == SQLITE_ROW ? damaged_rows : c.error(); };
  int step;
  while ((step = sqlite3_step(game.s)) == SQLITE_ROW) {
    std::string key;
    int64_t value = 0;
    if (!text_at(game.s, 0, key) || !int_at(game.s, 1, value)) break;
    out.game[key] = value;
  }
  if (step != SQLITE_DONE) return done(step);
  if (part == side_part::game) return "";
  if (part == side_part::sights) return read_sightings(c, left_out, out);
  // A report read twice in one save gives two rows of a product: the later stands.
  while ((step = sqlite3_step(stock.s)) == SQLITE_ROW) {
    stock_row r;
    int64_t sector = 0, amount = 0, percent = 0;
    std::string product, status;
    if (!int_at(stock.s, 0, sector) || !text_at(stock.s, 1, product) || !text_at(stock.s, 2, status) ||
        !int_at(stock.s, 3, amount) || !int_at(stock.s, 4, percent) || !text_at(stock.s, 5, r.seen))
      break;
    // A product that is none of the three known items is skipped, and the read goes on.
    if (!item_of(product, r.item)) continue;
    r.sector = static_cast<int16_t>(sector);
    r.buying = status == "buying";
    r.amount = static_cast<int32_t>(amount);
    r.percent = static_cast<int16_t>(percent);
    // Looking at the last element is enough because of the query's order: if fuel of sector 5 has
    // rowids 10 and 14, the second replaces the first.
    if (!out.stock.empty() && out.stock.back().sector == r.sector && out.stock.back().item == r.item)
      out.stock.back() = r;
    else
      out.stock.push_back(r);
  }
  if (step != SQLITE_DONE) return done(step);
  if (part == side_part::stock) return "";
  if (std::string why = read_sightings(c, left_out, out); !why.empty()) return why;
  trade_row r;
  while ((step = sqlite3_step(trades.s)) == SQLITE_ROW) {
    if (first_schema) {
      bool known = false;
      // The sector is column 0 here, while in migrate_trades the save stands before it.
      if (!first_schema_trade(trades.s, r, known)) break;
      if (known) out.trades.push_back(r);
      continue;
    }
    const unsigned char* p = nullptr;
    size_t bytes = 0;
    if (!blob_at(trades.s, 0, p, bytes)) break;
    const unsigned char* end = p + bytes;
    // A null `p` is a block without bytes and gives no trades. Each read_record moves `p` on to
    // the next record, and the block must end exactly where a record does.
    while (p && p < end)
      if (trade_blocks::read_record(p, end, r)) out.trades.push_back(r);
      else return "its trades are damaged";
  }
  return done(step);
}


// An empty result with `mark` unset means there is no mark to go on from, which is not an error.
// The file is opened for reading only, even where it could be written.
std::string read_follow_mark(const std::string& database, const std::string& log, std::optional<follow_mark>& mark) {
  mark.reset();
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  // No side database yet: no follow read this game.
  if (!exists) return "";
  if (std::string why = beside_refused(name, false); !why.empty()) return name + ": " + why;
  connection c;
  if (verdict v = open_checked(c, name, false); v.what != found::ok) return name + ": " + v.why;
  int64_t unlanded = 0;
  if (!unlanded_save(c.db, database, unlanded)) return name + ": " + damaged_rows;
  // Marks of the first form carry no save; the first save of this program brings them up to date.
  const bool first_form = marks_of_first_form(c.db);
  // marks_of_first_form also says true when there is no follow_marks table, since its column list
  // is then empty. Counting all the columns tells the two apart: 0 means no table, and so no mark.
  if (first_form && single(c.db, "SELECT count(*) FROM pragma_table_info('follow_marks')", -1) == 0) return "";
  statement st;
  // Both queries give the same five columns, so one piece of code reads either; the first form
  // gets an empty memory and a reading of 0. `?2 = ?2` keeps the second parameter in that query,
  // so the bindings below fit both.
  if (!prepare(c.db,
               first_form ? "SELECT size, head_length, head_hash, '', 0 FROM follow_marks WHERE log = ?1 AND ?2 = ?2"
                          : "SELECT size, head_length, head_hash, memory, reading FROM follow_marks "
                            "WHERE log = ?1 AND save <> ?2 ORDER BY save DESC LIMIT 1",
               st))
    return name + ": " + c.error();
  bind_text(st.s, 1, log);
  sqlite3_bind_int64(st.s, 2, unlanded);
  int rc = sqlite3_step(st.s);
  if (rc == SQLITE_ROW) {
    // Read into a local first, so that `mark` stays unset when a column is damaged.
    follow_mark m;
    int64_t hash = 0;
    if (!int_at(st.s, 0, m.size) || !int_at(st.s, 1, m.head_length) || !int_at(st.s, 2, hash) ||
        !text_at(st.s, 3, m.memory) || !int_at(st.s, 4, m.reading))
      return name + ": " + damaged_rows;
    // SQLite's integers are signed, so a hash with its top bit set is stored as a negative number;
    // the cast gives the same 64 bits back, -1 becoming 18446744073709551615.
    m.head_hash = static_cast<uint64_t>(hash);
    // A negative size or head length counts as no mark, without an error.
    if (m.size >= 0 && m.head_length >= 0) mark = m;
    return "";
  }
  // SQLITE_DONE here means this log has no mark from a landed save.
  return rc == SQLITE_DONE ? "" : name + ": " + c.error();
}
