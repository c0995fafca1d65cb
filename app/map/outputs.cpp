// The picture and the export: checked against the game's files, written
// whole or not at all, then one line on standard error says what was written.
#include "map/outputs.h"


#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/run_state.h"
#include "map/export.h"
#include "map/map_svg.h"
#include "map/side_facts.h"
#include "store/file_replace.h"
#include "store/new_file.h"
#include "core/text.h"

namespace queries {

namespace {

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Device and inode together name one file, so two paths that reach it through links or different
// spellings compare equal.
bool same_identity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a file name belongs to the game whose files start with `stem`
// (both in lower case): a log's four letters name it (file_prefix), and a
// shorter stem is a whole name before its first dot, or its processed copy.
bool belongs(const std::string& name, const std::string& stem) {
  // An empty stem is the start of every name, so it is made to match nothing.
  if (stem.empty() || name.compare(0, stem.size(), stem) != 0) return false;
  std::string rest = name.substr(stem.size());
  // With stem "ab", "ab.log" and "abback.log" belong but "abc.log" does not; with the four-letter
  // "game", "game0101.log" does too.
  return stem.size() >= 4 || rest.empty() || rest[0] == '.' || rest.compare(0, 8, "back.log") == 0;
}

// What a name the game's runs make is ("the database"), or nullptr.
const char* made_by_runs(const std::string& name, const std::string& stem) {
  if (name.compare(0, stem.size(), stem) != 0) return nullptr;
  std::string rest = name.substr(stem.size());
  // Matches the ending alone or followed by a dot and more: ".rep" and ".rep.old" count, ".report"
  // does not.
  auto is = [&](const std::string& own) { return rest == own || rest.compare(0, own.size() + 1, own + ".") == 0; };
  if (rest == ".inf") return "database";
  // The backup and lock tests must come before is(".inf"), which would match both and give them
  // the vaguer description.
  if (rest.compare(0, 8, ".inf.bak") == 0) return "database's backup";
  if (rest == ".inf.lock") return "lock file";
  if (is(".inf")) return "database's file";
  if (is("back.log")) return "processed copy";
  if (is(".rep")) return "report";
  if (is(".db")) return "side database";
  return nullptr;
}

// The stems of every database in `dir` (lower case), this game's first.
std::vector<std::string> game_stems(const std::string& dir, const std::string& database) {
  std::string own = ascii_lower(base_name(database));
  // Drops the last four characters as the extension, so the database name has to end in ".inf".
  // This stem is there even when the folder cannot be listed.
  std::vector<std::string> stems{own.substr(0, own.size() - 4)};
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = ascii_lower(e->d_name);
      // A file named just ".inf" is passed over, as its stem would be empty; this game's own
      // database is passed over because its stem is already first.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".inf") == 0 && name != own)
        stems.push_back(name.substr(0, name.size() - 4));
    }
    ::closedir(d);
  }
  return stems;
}

// Whether the file at `path` is a picture or an export of ours.
bool ours(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting when the path is a named pipe with no writer, and
  // O_NOCTTY keeps a terminal from becoming the process's own.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char head[1024], tail[1024];
  ssize_t n = ::read(fd, head, sizeof head);
  // A PDF's mark is in its last kilobyte.
  struct stat st{};
  // Reads the last 1024 bytes, or the whole of a shorter file: at 5000 bytes it starts at 3976, at
  // 300 bytes at 0. What is not a regular file has no size to count back from and gets an empty
  // tail.
  ssize_t t = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
                  ? ::pread(fd, tail, sizeof tail, std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail)))
                  : 0;
  ::close(fd);
  // An empty or unreadable file carries no mark, so it does not count as ours.
  if (n <= 0) return false;
  std::string text(head, static_cast<size_t>(n));
  if (is_map_picture(text, std::string(tail, static_cast<size_t>(std::max<ssize_t>(t, 0))))) return true;
  // The length 16 is given so that the header's closing zero byte is compared too. Only a file
  // that starts as an SQLite database is passed on to is_export.
  return text.compare(0, 16, std::string("SQLite format 3\0", 16)) == 0 && is_export(path);
}

}  // namespace

failure output_refused(const std::string& out, const std::string& database) {
  std::string dir = directory_of(database);
  std::vector<std::string> stems = game_stems(dir, database);
  struct stat out_dir{}, game_dir{}, target{};
  // Folders are compared by identity, not by text, so a relative path or a linked folder still
  // counts as the game's.
  bool in_game_dir = ::stat(directory_of(out).c_str(), &out_dir) == 0 && ::stat(dir.c_str(), &game_dir) == 0 &&
                     same_identity(out_dir, game_dir);
  std::string name = ascii_lower(base_name(out));
  // Judged by name alone, so a name the runs would make is refused before the file exists.
  if (in_game_dir) {
    for (const std::string& stem : stems)
      if (const char* what = made_by_runs(name, stem))
        return failure::because("will not write " + out,
                                std::string("that is the name of the ") + what + " of " + stem + ".inf", out);
  }
  // Nothing is there to be overwritten, so only the name check above applies. stat follows links,
  // so for a link the target is the file it leads to.
  if (::stat(out.c_str(), &target) != 0) return {};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  failure why;
  while (dirent* e = ::readdir(d)) {
    std::string entry = ascii_lower(e->d_name);
    for (const std::string& stem : stems) {
      struct stat st{};
      // The tests use the lower-case name, but stat needs the name as the folder spells it. The
      // name test comes first and spares a stat for files of no game.
      if (!belongs(entry, stem) || ::stat((dir + "/" + e->d_name).c_str(), &st) != 0 || !same_identity(st, target))
        continue;
      const char* what = made_by_runs(entry, stem);
      // A picture or export of ours may be replaced, but not under a name the runs make. The
      // search goes on, because the same file may have a second, refused name in the folder.
      if (!what && ours(out)) continue;
      // In the current folder the bare name is used, so that it can equal `out` as typed and the
      // message says "it is" without naming the file twice.
      std::string file = dir == "." ? e->d_name : dir + "/" + e->d_name;
      why = failure::because(
          "will not write over " + out,
          (file == out ? "it" : "it is " + file + ", which") + std::string(" is ") +
              (what ? std::string("the ") + what + " of " + stem + ".inf"
                    : "a file of the game " + stem + ".inf (a capture or the player's own), not a map or export of ours"),
          out);
      // Leaves only the loop over stems; the check after it ends the folder loop, so that closedir
      // still runs.
      break;
    }
    if (why) break;
  }
  ::closedir(d);
  return why;
}

namespace {

// Writes `bytes` to `out` whole, or leaves it as it was.
failure write_output(const std::string& out, const std::string& bytes) {
  new_file file;
  failure why = open_new_file(out, file);
  if (!why) why = write_new_file(file, bytes.data(), bytes.size());
  if (!why) why = finish_new_file(file);
  // A failure at any step, opening included, ends here, and the later steps are skipped, so the
  // first failure is the one returned.
  if (why) abandon_new_file(file);
  return why;
}

}  // namespace

outcome draw(const query_args& args, const known_map& map) {
  const std::string& out = args.text("OUT");
  bool to_stdout = out == "-";
  // Checked before the layout, so a refused name costs no drawing.
  if (!to_stdout)
    if (failure why = output_refused(out, args.database)) return failed(why);
  map_request r;
  if (args.has("--around")) {
    r.around = args.number("--around");
    r.hops = args.number("--hops");
    if (!find_record(map, r.around)) return failed("sector " + std::to_string(r.around) + " is not in the database");
  }
  std::vector<int> drawn = drawn_sectors(map, r);
  // Sectors not in the database but drawn as warp targets count as well. Exactly 2000 sectors are
  // still drawn.
  if (static_cast<int>(drawn.size()) > most_drawn_sectors) {
    return failed("the map would hold " + std::to_string(drawn.size()) + " sectors, more than " +
                  std::to_string(most_drawn_sectors) + "; draw a part with " +
                  (r.around ? "fewer --hops" : "--around S --hops N"));
  }
  picture_format format = picture_format::svg;
  // The result is not needed: a name with no known ending leaves the format at SVG.
  picture_format_of(out, format);
  drawn_picture drawn_map = map_picture(map, drawn, r.around, format);
  if (drawn_map.why) return failed(drawn_map.why);
  const std::string& picture = drawn_map.text;
  outcome a;
  std::string what = plural(static_cast<int>(drawn.size()), "sector", "sectors");
  if (to_stdout) {
    a.out = picture;
    a.note = "wrote the map to standard output: " + what;
    return a;
  }
  if (failure why = write_output(out, picture)) return failed(why);
  a.note = "wrote " + out + ": " + what;
  return a;
}

outcome export_map(const query_args& args, const known_map& map) {
  const std::string& out = args.text("OUT");
  if (failure why = output_refused(out, args.database)) return failed(why);
  std::string bytes;
  export_counts n;
  side_contents side;
  // What read_side reports is a note, not a failure: the export goes on and the note becomes a
  // line before the summary.
  std::string side_note = read_side(args.database, side);
  // The whole export is built in memory first, so a failure here leaves the file at `out`
  // untouched.
  if (std::string why = export_bytes(map, side, bytes, n); !why.empty())
    return failed(failure::because("cannot write " + out, why, out));
  if (failure why = write_output(out, bytes)) return failed(why);
  outcome a;
  a.note = (side_note.empty() ? "" : side_note + "\n") + "wrote " + out + ": " + plural(n.sectors, "sector", "sectors") + ", " + plural(n.warps, "warp", "warps") +
           ", " + plural(n.ports, "port", "ports");
  return a;
}

}  // namespace queries
