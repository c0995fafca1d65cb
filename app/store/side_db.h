// The side database "XXXX.db" beside "XXXX.inf": what the database file has
// no room for (the game's size, the ship, the ports' stock, every trade),
// kept in SQLite so the .inf stays as peers and old copies read it.
//
// It is written in one transaction during the .inf's save, once the new
// .inf is complete on disk and before it takes the old one's place. Each
// save is a row of `saves` with the .inf's stamp (size and checksum)
// before and after it, and every row it adds names it. A save whose .inf
// never took its place (the run was killed in between) shows as one whose
// stamp before is still the .inf's: its rows are left out by readers and
// taken back by the next save, so the two files always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/screen_facts.h"
#include "store/follow_mark.h"

// The schema's version, in SQLite's user_version.
// 3: what the displays, density scans and planets' displays show, and a
// mark of how far a log was read with each save that read it;
// 2: the trades by blocks, each with its trades' keys sorted (store/trade_blocks.h);
// 1 had a row a trade.
inline constexpr int side_db_version = 3;

// What tells one content of the .inf from another (its size and a
// checksum), as the saves' rows keep it: of bytes, and of the file as it
// is now ("none" when it cannot be read).
std::string content_stamp(const void* bytes, size_t count);
std::string file_stamp(const std::string& name);

// "XXXX.db" for "XXXX.inf" (the extension in any letter case).
std::string side_db_name(const std::string& database);

// What the side database holds, as its readers see it.
struct side_contents {
  std::map<std::string, int64_t> game;  // "sectors", "holds", "turns_per_warp", "ship_sector"
  std::vector<stock_row> stock;         // the latest row of each port's product, by sector and product
  std::vector<trade_row> trades;        // in the order made
  std::vector<display_sighting> displays;  // each sector's latest display, by sector
  std::vector<planet_sighting> planets;    // each planet's latest own display, by sector and number
  std::vector<density_sighting> density;   // each sector's latest density reading, by sector
  int64_t game_value(const std::string& key) const {
    auto it = game.find(key);
    return it == game.end() ? 0 : it->second;
  }
};

// Every opener of the side database, reader or writer, opens it as data
// and never as code (no trigger, view or function of its schema runs), and
// uses it only when its schema is exactly one this program made, every
// value of its column's type; one in WAL mode is brought back to a journal
// that goes with each transaction. The journal's names beside it
// ("-journal", "-wal", "-shm") must be free or regular files of one name:
// anything else is refused, and both files are left as they are. A new one
// is made under a temporary name and given its name once its schema is in.

// Reads the side database of `database`. A missing one is empty. A reader
// that may write it first takes back what a run killed in the middle of
// its transaction left, as SQLite does; one that may not cannot read it
// until a run does. `part`: all of it, only the game's values (a run
// wants no more, and the trades of a year are many), those and the stock,
// or those and what the displays showed. The empty string, else a
// one-line reason.
enum class side_part { all, game, stock, sights };
std::string read_side_db(const std::string& database, side_contents& out, side_part part = side_part::all);

// The save step of the side database, for the .inf's save: `bytes` is the
// .inf's new content. Writes what `facts` holds in one transaction, taking
// back a save that never landed first; with nothing to write and nothing
// to take back it touches nothing. A file of an older schema is brought up
// to this one in the same transaction. A missing side database is made; a
// damaged one, or one not as this program makes them, is kept as
// "XXXX.db.bak" (or the first free ".bakN") and made afresh, which is told;
// one that cannot be looked at (a file it needs, the disk) is left as it
// is, and the save fails. Where it cannot be written (a folder that takes
// no new file, a file of another user's) it is left as it is, the .inf is
// saved, and a line says what was not kept. The empty string, else a
// one-line reason.
//
// A follow's save gives `follow`: its mark lands in the same transaction,
// so the mark, the database and the copy always agree; a mark of reading
// 0 begins a reading, whose number (the save's) is set in it.
struct follow_save {
  std::string log;  // as the follow names it
  follow_mark mark;
};
std::string write_side_db(const std::string& database, const screen_facts& facts, const void* bytes, size_t count,
                          told_lines& told, follow_save* follow = nullptr);

// The mark of the last landed save of a follow of `log` (nullopt: none); ""
// or why it could not be read. A missing side database holds none and is
// not made.
std::string read_follow_mark(const std::string& database, const std::string& log, std::optional<follow_mark>& mark);
