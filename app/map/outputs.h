// The queries that write a file: --map (the picture) and --export (the
// SQLite database), and the guard that keeps both off the game's files.
#pragma once

#include <string>

#include "map/query.h"

namespace queries {

outcome draw(const query_args& args, const known_map& map);
outcome export_map(const query_args& args, const known_map& map);

// Why `out` may not be written for the game of `database`, or success when
// it may. The game's files are those of every database in its folder: the
// names its runs make (XXXX.inf and any XXXX.inf.*, XXXXback.log, XXXX.rep,
// XXXX.db), refused whether they exist or not, and every other file there
// whose name starts as those do (a capture), refused unless it is a picture
// or an export of ours. A file counts by its name in that folder and by its
// identity anywhere (a link or a hard link to one of them).
failure output_refused(const std::string& out, const std::string& database);

}  // namespace queries
