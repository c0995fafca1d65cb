#include "map/answer.h"

#include <sys/stat.h>

#include <cerrno>

#include "map/map.h"
#include "store/map_lock.h"

namespace queries {

outcome answer(const command& cmd, const query_args& args) {
  struct stat st{};
  if (::stat(args.database.c_str(), &st) != 0 && errno == ENOENT)
    return failed("no database " + args.database + (args.database == args.game ? "" : " for " + args.game));
  known_map map;
  shared_lock lock;
  if (failure why = lock_shared(args.database, lock)) return failed(why);
  failure why = load_known_map(args.database, map);
  // The answer is worked out from the copy in memory, so a run may go on.
  unlock_shared(lock);
  if (why) return failed(why);
  return cmd.run(args, map);
}

}  // namespace queries
