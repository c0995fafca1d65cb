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
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/screen_facts.h"

// The schema's version, in SQLite's user_version.
// 2: the trades by blocks, each with its trades' keys sorted (store/trade_blocks.h);
// 1 had a row a trade.
inline constexpr int side_db_version = 2;

// "XXXX.db" for "XXXX.inf" (the extension in any letter case).
std::string side_db_name(const std::string& database);

// What the side database holds, as its readers see it.
struct side_contents {
  std::map<std::string, int64_t> game;  // "sectors", "holds", "turns_per_warp", "ship_sector"
  std::vector<stock_row> stock;         // the latest row of each port's product, by sector and product
  std::vector<trade_row> trades;        // in the order made
  int64_t game_value(const std::string& key) const {
    auto it = game.find(key);
    return it == game.end() ? 0 : it->second;
  }
};

// Reads the side database of `database`. A missing one is empty. Without
// `recover` nothing is written, so one a killed run left in the middle of
// its transaction cannot be read until the next run puts it right; with it
// (for a run that holds the lock) SQLite takes that transaction back
// first. `part`: all of it, only the game's values (a run wants no more,
// and the trades of a year are many), or those and the stock. The empty
// string, else a one-line reason.
enum class side_part { all, game, stock };
std::string read_side_db(const std::string& database, side_contents& out, bool recover = false,
                         side_part part = side_part::all);

// Makes the side database of `database` where there is none, and checks the
// one there: the empty string when it is one of ours to write in (the
// follow keeps its marks there), else a one-line reason; nothing is set
// aside or made afresh here.
std::string ensure_side_db(const std::string& database);

// The save step of the side database, for the .inf's save: `bytes` is the
// .inf's new content. Writes what `facts` holds in one transaction, taking
// back a save that never landed first; with nothing to write and nothing
// to take back it touches nothing. A file of an older schema is brought up
// to this one in the same transaction. A missing side database is made; a
// damaged one is kept as "XXXX.db.bak" (or the first free ".bakN") and made
// afresh, which is told. The empty string, else a one-line reason.
std::string write_side_db(const std::string& database, const screen_facts& facts, const void* bytes, size_t count,
                          told_lines& told);
