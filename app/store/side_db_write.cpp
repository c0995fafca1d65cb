// The side database's save: the facts of a reading written in one transaction with the .inf's.
#include "store/side_db_detail.h"

namespace side_detail {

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
    int64_t length = 0;
    const unsigned char* entries = nullptr;
    size_t bytes = 0;
    if (sqlite3_step(block.s) != SQLITE_ROW || !int_at(block.s, 0, length) || !blob_at(block.s, 1, entries, bytes))
      return false;
    if (length == 0) {
      sqlite3_reset(block.s);
      sqlite3_bind_int64(remove.s, 1, id);
      if (!run(remove.s)) return false;
      continue;
    }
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
//
// A follow's reading of a log is one reading across its saves: the trades
// of its earlier saves count as made in this one, stored already or not
// (so their flags stay), and are not among those stored before.
bool insert_trades(connection& c, int64_t save, const trade_spool& trades, std::string& why,
                   const follow_save* follow) {
  int64_t first = single(c.db, "SELECT coalesce(max(rowid), 0) + 1 FROM trades", -1);
  statement earlier, same, insert;
  if (first < 0 ||
      !prepare(c.db,
               "SELECT keys FROM trades WHERE rowid < ?1 AND save NOT IN "
               "(SELECT save FROM follow_marks WHERE log = ?2 AND reading = ?3)",
               earlier) ||
      !prepare(c.db,
               "SELECT keys FROM trades WHERE rowid >= ?1 OR save IN "
               "(SELECT save FROM follow_marks WHERE log = ?2 AND reading = ?3)",
               same) ||
      !prepare(c.db, "INSERT INTO trades (save, keys, records) VALUES (?, ?, ?)", insert))
    return false;
  for (sqlite3_stmt* st : {earlier.s, same.s}) {
    sqlite3_bind_int64(st, 1, first);
    bind_text(st, 2, follow ? follow->log : std::string());
    sqlite3_bind_int64(st, 3, follow ? follow->mark.reading : 0);
  }
  // Counts a block's trades in the stored blocks of `st`; false when it cannot.
  auto count_in = [&](trade_blocks::block_dedupe& block, sqlite3_stmt* st, bool same_save) {
    int step;
    while ((step = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* entries = nullptr;
      size_t bytes = 0;
      if (!blob_at(st, 0, entries, bytes) || !block.count(entries, bytes, same_save)) {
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
  return !any_stored || follow || forget_flags(c, first);
}

bool insert_mark(connection& c, int64_t save, const follow_save& follow) {
  statement st;
  if (!prepare(c.db,
               "INSERT INTO follow_marks (save, log, reading, size, head_length, head_hash, memory) "
               "VALUES (?, ?, ?, ?, ?, ?, ?)",
               st))
    return false;
  const follow_mark& m = follow.mark;
  sqlite3_bind_int64(st.s, 1, save);
  bind_text(st.s, 2, follow.log);
  sqlite3_bind_int64(st.s, 3, m.reading);
  sqlite3_bind_int64(st.s, 4, m.size);
  sqlite3_bind_int64(st.s, 5, m.head_length);
  sqlite3_bind_int64(st.s, 6, static_cast<sqlite3_int64>(m.head_hash));
  bind_text(st.s, 7, m.memory);
  return run(st.s);
}

// Binds a planet's columns from `at` on: number to fighters.
void bind_planet(sqlite3_stmt* s, int at, const planet_row& p) {
  sqlite3_bind_int64(s, at, p.number);
  bind_text(s, at + 1, p.class_);
  bind_text(s, at + 2, p.name);
  sqlite3_bind_int(s, at + 3, p.shielded ? 1 : 0);
  sqlite3_bind_int(s, at + 4, p.citadel);
  const int64_t amounts[] = {p.fuel, p.organics, p.equipment, p.fighters};
  for (int i = 0; i < 4; ++i) sqlite3_bind_int64(s, at + 5 + i, amounts[i]);
}

void bind_when(sqlite3_stmt* s, int at, const std::string& log, const seen_when& w) {
  bind_text(s, at, log);
  sqlite3_bind_int64(s, at + 1, w.offset);
  bind_text(s, at + 2, w.time);
}

bool insert_sightings(connection& c, int64_t save, const sightings& sights) {
  if (sights.empty()) return true;
  statement display, hazard, planet, density;
  if (!prepare(c.db, "INSERT INTO displays (save, sector, log, position, seen) VALUES (?, ?, ?, ?, ?)", display) ||
      !prepare(c.db, "INSERT INTO hazards (save, sector, kind, count, owner, detail, ship) VALUES (?, ?, ?, ?, ?, ?, ?)",
               hazard) ||
      !prepare(c.db,
               "INSERT INTO planets (save, sector, number, class, name, shielded, citadel, fuel, organics, equipment, "
               "fighters, log, position, seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               planet) ||
      !prepare(c.db,
               "INSERT INTO density (save, sector, density, warps, navhaz, anomaly, explored, log, position, seen) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               density))
    return false;
  // A display that lists nothing is kept only where it says that what an
  // earlier one listed is gone: most displays list nothing.
  std::vector<bool> stored(65536);
  {
    statement shown;
    if (!prepare(c.db, "SELECT DISTINCT sector FROM displays", shown)) return false;
    int64_t n = 0;
    while (sqlite3_step(shown.s) == SQLITE_ROW)
      if (int_at(shown.s, 0, n)) stored[static_cast<uint16_t>(n)] = true;
  }
  auto insert_planet = [&](int16_t sector, const planet_row& p, const seen_when& when) {
    sqlite3_bind_int64(planet.s, 1, save);
    sqlite3_bind_int(planet.s, 2, sector);
    bind_planet(planet.s, 3, p);
    bind_when(planet.s, 12, sights.log, when);
    return run(planet.s);
  };
  bool ok = true;
  sights.bare.each([&](int16_t sector, const seen_when& when) {
    if (!ok || !stored[static_cast<uint16_t>(sector)]) return;
    sqlite3_bind_int64(display.s, 1, save);
    sqlite3_bind_int(display.s, 2, sector);
    bind_when(display.s, 3, sights.log, when);
    ok = run(display.s);
  });
  if (!ok) return false;
  for (const display_sighting& d : sights.displays) {
    if (d.hazards.empty() && d.planets.empty() && !stored[static_cast<uint16_t>(d.sector)]) continue;
    sqlite3_bind_int64(display.s, 1, save);
    sqlite3_bind_int(display.s, 2, d.sector);
    bind_when(display.s, 3, sights.log, d.when);
    if (!run(display.s)) return false;
    for (const hazard_row& h : d.hazards) {
      sqlite3_bind_int64(hazard.s, 1, save);
      sqlite3_bind_int(hazard.s, 2, d.sector);
      sqlite3_bind_text(hazard.s, 3, hazard_name(h.kind), -1, SQLITE_STATIC);
      sqlite3_bind_int64(hazard.s, 4, h.count);
      bind_text(hazard.s, 5, h.owner);
      bind_text(hazard.s, 6, h.detail);
      bind_text(hazard.s, 7, h.ship);
      if (!run(hazard.s)) return false;
    }
    for (planet_row p : d.planets) {
      p.number = 0;
      if (!insert_planet(d.sector, p, d.when)) return false;
    }
  }
  for (const planet_sighting& p : sights.planets)
    if (!insert_planet(p.sector, p.planet, p.when)) return false;
  for (const density_sighting& d : sights.density) {
    sqlite3_bind_int64(density.s, 1, save);
    sqlite3_bind_int(density.s, 2, d.sector);
    sqlite3_bind_int64(density.s, 3, d.density);
    sqlite3_bind_int(density.s, 4, d.warps);
    sqlite3_bind_int(density.s, 5, d.navhaz);
    sqlite3_bind_int(density.s, 6, d.anomaly ? 1 : 0);
    sqlite3_bind_int(density.s, 7, d.explored ? 1 : 0);
    bind_when(density.s, 8, sights.log, d.when);
    if (!run(density.s)) return false;
  }
  return true;
}

bool insert_facts(connection& c, int64_t save, const screen_facts& facts, std::string& why,
                  const follow_save* follow) {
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
  return insert_sightings(c, save, facts.sights) &&
         (facts.trades.empty() || insert_trades(c, save, facts.trades, why, follow));
}

std::string make_schema(connection& c) {
  std::string sql = "BEGIN IMMEDIATE;";
  for (const char* statement : current_schema) sql += std::string(statement) + ";\n";
  sql += "PRAGMA application_id = " + std::to_string(application_id) +
         "; PRAGMA user_version = " + std::to_string(side_db_version) + "; COMMIT;";
  if (!c.exec(sql.c_str())) {
    std::string why = c.error();
    c.exec("ROLLBACK");
    return why;
  }
  return "";
}

// Removes the new files, and their journals, that openers killed while
// they made one left beside it.
void remove_stale_new_files(const std::string& name) {
  size_t slash = name.rfind('/');
  const std::string prefix = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".";
  for (const char* suffix : {".tmp", ".tmp-journal"}) remove_files_of_ended_runs(directory_of(name), prefix, suffix);
}

// Makes a new side database under a temporary name and gives it its name
// once its schema is in, so that no opener, however it ends, leaves an
// empty file there (which the next run would keep aside as damaged). One
// that another process made meanwhile is the one opened. "" or why not.
std::string make_new(connection& c, const std::string& name) {
  const std::string temp = temp_beside(name);
  const std::string journal = temp + "-journal";
  ::unlink(journal.c_str());
  {
    connection t;
    verdict v = open_checked(t, temp, true, true);
    std::string why = v.what == found::ok ? make_schema(t) : v.why;
    if (!why.empty()) {
      t.close();
      ::unlink(temp.c_str());
      ::unlink(journal.c_str());
      return why;
    }
  }
  int err = ::link(temp.c_str(), name.c_str()) == 0 ? 0 : errno;
  // A file system without second names: the lock keeps other writers away.
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)
    err = ::rename(temp.c_str(), name.c_str()) == 0 ? 0 : errno;
  ::unlink(temp.c_str());
  if (err && err != EEXIST) return reason(err);
  sync_folder_of(name);
  verdict v = open_checked(c, name, true);
  return v.what == found::ok ? "" : v.why;
}

// Keeps a side database that is not ours aside, and says so: "" or why not.
std::string set_aside(const std::string& name, const std::string& why, told_lines& told) {
  std::string backup = free_backup_name(name);
  if (backup.empty() || ::rename(name.c_str(), backup.c_str()) != 0)
    return name + ": " + why + ", and it could not be kept aside";
  for (const char* leftover : {"-journal", "-wal", "-shm"}) ::unlink((name + leftover).c_str());
  told.tell("talvore: " + name + " could not be used (" + why + "); it was kept as " + backup + " and made afresh");
  return "";
}

// The save's one transaction in the open file.
verdict save_into(connection& c, const std::string& database, int64_t unlanded, const screen_facts& facts,
                  const void* bytes, size_t count, follow_save* follow) {
  std::string before = stamp_of_file(database), after = stamp_of(bytes, count);
  if (!c.exec("BEGIN IMMEDIATE")) return sqlite_error(c.db, c.error());
  bool ok = migrate(c) && migrate_marks(c) && add_missing(c) && take_back_and_prune(c, unlanded);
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
  // A follow's first save begins its reading.
  const int64_t reading = follow ? follow->mark.reading : 0;
  if (follow && follow->mark.reading == 0) follow->mark.reading = save;
  ok = ok && (!follow || insert_mark(c, save, *follow)) && insert_facts(c, save, facts, why, follow) &&
       c.exec("COMMIT");
  if (ok) return {};
  if (follow) follow->mark.reading = reading;
  // What the file holds (its trades' keys) or SQLite found in it, or else
  // the disk or the spool of this log's trades.
  verdict v = why.empty() ? sqlite_error(c.db, c.error())
                          : verdict{why.starts_with("cannot read back") ? found::failed : found::not_ours, why};
  c.exec("ROLLBACK");
  return v;
}

}  // namespace side_detail

using namespace side_detail;

std::string write_side_db(const std::string& database, const screen_facts& facts, const void* bytes, size_t count,
                          told_lines& told, follow_save* follow) {
  const std::string name = side_db_name(database);
  bool exists = false;
  if (std::string why = refused(name, exists); !why.empty()) return name + ": " + why;
  // A follow's mark is something to write, with no facts too.
  const bool nothing = facts.empty() && !follow;
  if (!exists && (nothing || (!follow && !facts.beyond_bare_displays()))) return "";
  if (std::string why = beside_refused(name, true); !why.empty()) return name + ": " + why;
  // Where it cannot be written, the .inf is saved all the same: what the
  // side database would have kept of this run is all that goes.
  if (std::string why = unwritable(name, exists); !why.empty()) {
    if (!facts.empty())
      told.tell("talvore: " + name + " was left as it was, since " + why +
                ": this run's port stock, trades and game size were not kept");
    return "";
  }
  remove_stale_new_files(name);
  connection c;
  int64_t unlanded = 0;
  if (exists) {
    verdict v = open_checked(c, name, true);
    if (v.what == found::ok && !unlanded_save(c.db, database, unlanded)) v = {found::not_ours, damaged_rows};
    if (v.what == found::newer || v.what == found::failed) return name + ": " + v.why;
    if (v.what == found::not_ours) {
      // Nothing to keep of it then: with nothing new, it stays for the player to look at.
      if (nothing) return "";
      c.close();
      if (std::string why = set_aside(name, v.why, told); !why.empty()) return why;
      exists = false;
    } else if (nothing && unlanded == 0) {
      return "";
    }
  }
  if (!exists)
    if (std::string why = make_new(c, name); !why.empty()) return name + ": " + why;
  verdict w = save_into(c, database, unlanded, facts, bytes, count, follow);
  // Damage that only the save met: a file of its own schema whose pages
  // the check took for sound. Kept aside like any other, and saved afresh.
  if (w.what == found::not_ours && exists) {
    c.close();
    if (std::string why = set_aside(name, w.why, told); !why.empty()) return why;
    if (std::string why = make_new(c, name); !why.empty()) return name + ": " + why;
    // The reading's earlier saves went with the file.
    if (follow) follow->mark.reading = 0;
    w = save_into(c, database, 0, facts, bytes, count, follow);
  }
  return w.what == found::ok ? "" : name + ": " + w.why;
}

