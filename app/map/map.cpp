// The known map: a strict read-only load, breadth-first courses, the
// frontier and the nearest ports of a kind.
#include "map/map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "pc.h"
#include "store/database_file.h"
#include "store/new_file.h"
#include "core/run_state.h"
#include "core/class_signs.h"

namespace {

// Tables by sector number have highest_sector + 1 entries, so a number that passes here is a valid
// index into them.
bool valid_number(int n) { return n >= 1 && n <= highest_sector; }

}  // namespace

// A name that already ends in .inf, in any mix of case, is returned as given; any other gets
// ".inf" after its file_prefix.
std::string game_database(const std::string& game) {
  // A database copied from a DOS disk may be named in capitals.
  if (game.size() >= 4 && game[game.size() - 4] == '.') {
    std::string ext = game.substr(game.size() - 3);
    // Setting this bit lowers ASCII letters, and only the letters of "inf" in either case can
    // compare equal afterwards.
    for (char& c : ext) c = static_cast<char>(c | 0x20);
    if (ext == "inf") return game;
  }
  return file_prefix(game) + ".inf";
}

// `map` is replaced only once the whole file has been read and accepted; on a failure it keeps
// what it held.
failure load_known_map(const std::string& path, known_map& map) {
  // A pipe or a device under the name is refused before it is opened (an
  // open could wait for a writer, or act on a device), and again after, in
  // case the name changed in between.
  struct stat st{};
  // A failing stat is passed over, so that the open below reports the reason.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return failure::because(path + " is not a database file", not_a_file(st.st_mode), path);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure::from_errno("cannot read " + path, errno, path);
  database_image image = read_database(fd, read_policy::strict);
  ::close(fd);
  switch (image.refusal) {
    case read_refusal::none: break;
    case read_refusal::cannot_read: return failure::because("cannot read " + path, image.why, path);
    case read_refusal::not_a_file: return failure::because(path + " is not a database file", image.why, path);
    case read_refusal::not_a_database: return failure::because(path + " is not a TALVORE database", image.why, path);
  }
  map = map_of(std::move(image.records));
  // Has to follow the assignment above, which replaces the whole map.
  map.ship = image.ship;
  return {};
}

// Builds the index from sector number to record. Of two records with one number the first wins,
// and a record whose number is out of range stays in `records` but cannot be found by number.
// Texts are terminated here, before anything reads them.
known_map map_of(std::vector<sector> records) {
  known_map map;
  map.records = std::move(records);
  map.record_of.assign(highest_sector + 1, -1);
  for (size_t i = 0; i < map.records.size(); ++i) {
    sector& rec = map.records[i];
    terminate_texts(rec);
    if (valid_number(rec.sector) && map.record_of[rec.sector] < 0)
      map.record_of[rec.sector] = static_cast<int32_t>(i);
  }
  return map;
}

// Takes any number and gives null for one out of range or without a record. The pointer goes into
// map.records and lasts only as long as that vector is unchanged.
const sector* find_record(const known_map& map, int number) {
  if (!valid_number(number)) return nullptr;
  int32_t i = map.record_of[static_cast<size_t>(number)];
  return i < 0 ? nullptr : &map.records[static_cast<size_t>(i)];
}

// The list ends at the first value below 1, so 5, 9, 0, 12 gives 5 and 9.
std::vector<int> warps_of(const sector& rec) {
  std::vector<int> out;
  for (int16_t w : rec.warps) {
    if (w < 1) break;
    out.push_back(w);
  }
  return out;
}

// Breadth-first, so the first time a sector is reached is by the fewest hops, and a count of 0 or
// more marks it as done. A sector without a record gets its distance but leads no further.
course_tree courses_from(const known_map& map, int from) {
  course_tree tree;
  tree.from = from;
  tree.hops.assign(highest_sector + 1, -1);
  tree.parent.assign(highest_sector + 1, 0);
  if (!valid_number(from)) return tree;
  std::vector<int16_t> queue;
  queue.reserve(map.records.size() + 1);
  tree.hops[static_cast<size_t>(from)] = 0;
  queue.push_back(static_cast<int16_t>(from));
  // The queue grows while it is walked, so it is read by index; a reference or iterator could be
  // left dangling by push_back.
  for (size_t at = 0; at < queue.size(); ++at) {
    int here = queue[at];
    const sector* rec = find_record(map, here);
    if (!rec) continue;
    for (int16_t w : rec->warps) {
      if (w < 1) break;
      if (tree.hops[static_cast<size_t>(w)] >= 0) continue;
      tree.hops[static_cast<size_t>(w)] = static_cast<int16_t>(tree.hops[static_cast<size_t>(here)] + 1);
      tree.parent[static_cast<size_t>(w)] = static_cast<int16_t>(here);
      queue.push_back(w);
    }
  }
  return tree;
}

// Fills the course from its end: 3 hops make 4 slots, with `to` in the last and the start in the
// first. Empty when `to` is out of range or was not reached.
std::vector<int> course_to(const course_tree& tree, int to) {
  if (!valid_number(to) || tree.hops[static_cast<size_t>(to)] < 0) return {};
  std::vector<int> course(static_cast<size_t>(tree.hops[static_cast<size_t>(to)]) + 1);
  for (size_t i = course.size(); i-- > 0;) {
    course[i] = to;
    to = tree.parent[static_cast<size_t>(to)];
  }
  return course;
}

// Lists a recorded sector when one of its warps leads to a sector without a record, or when it has
// no warps recorded at all.
std::vector<frontier_sector> frontier(const known_map& map) {
  std::vector<frontier_sector> out;
  for (int n = 1; n <= highest_sector; ++n) {
    const sector* rec = find_record(map, n);
    if (!rec) continue;
    frontier_sector f;
    f.number = n;
    for (int w : warps_of(*rec))
      if (!find_record(map, w)) f.unknown.push_back(w);
    f.warps_known = rec->warps[0] >= 1;
    if (!f.unknown.empty() || !f.warps_known) out.push_back(std::move(f));
  }
  return out;
}

int16_t stored_price(const sector& rec, product p) {
  switch (p) {
    case product::fuel: return rec.fuel_price;
    case product::organics: return rec.organics_price;
    case product::equipment: return rec.equipment_price;
  }
  return 0;
}

bool has_port(const sector& rec) { return rec.port_name[0] != '\0'; }

bool special_port(const sector& rec) { return has_port(rec) && (rec.class_ == 0 || rec.class_ == 9); }

// The sign of the price gives the direction and its size the price per unit. A size of 1 counts as
// a bare sign: -35 gives -1 and 35, while 1 gives 1 and a price of 0. Special ports keep the
// default offer.
offer offer_of(const sector& rec, product p) {
  offer o;
  if (special_port(rec)) return o;
  int price = stored_price(rec, p);
  if (price == 0 && has_port(rec)) {
    // Works on a copy, so the signs filled in from the class never reach the map's own record.
    sector by_class = rec;
    apply_class_signs(by_class);
    price = stored_price(by_class, p);
  }
  o.direction = price > 0 ? 1 : price < 0 ? -1 : 0;
  int magnitude = price < 0 ? -price : price;
  o.per_unit = magnitude > 1 ? magnitude : 0;
  return o;
}

// A port class of 0 or more decides alone; the item and direction are looked at only when it is
// negative.
bool port_fits(const sector& rec, const port_kind& kind) {
  if (!has_port(rec)) return false;
  if (kind.port_class >= 0) return rec.class_ == kind.port_class;
  return offer_of(rec, kind.item).direction == kind.direction;
}

// Returns all the fitting ports within reach, not just the closest. They are collected by number,
// and the stable sort keeps that order among ports equally far.
std::vector<int> nearest_ports(const known_map& map, const course_tree& tree, const port_kind& kind) {
  std::vector<int> out;
  for (int n = 1; n <= highest_sector; ++n) {
    const sector* rec = tree.hops[static_cast<size_t>(n)] < 0 ? nullptr : find_record(map, n);
    if (rec && port_fits(*rec, kind)) out.push_back(n);
  }
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    return tree.hops[static_cast<size_t>(a)] < tree.hops[static_cast<size_t>(b)];
  });
  return out;
}

// Stops at a NUL or at `width`, whichever comes first. Bytes outside printable ASCII go from code
// page 437 to UTF-8, so the result can be longer than the field.
std::string shown_text(const char* field, size_t width) {
  std::string out;
  for (size_t i = 0; i < width && field[i] != '\0'; ++i) {
    auto byte = static_cast<uint8_t>(field[i]);
    if (byte >= 0x20 && byte < 0x7f)
      out += static_cast<char>(byte);
    else
      pc::append_utf8(out, pc::cp437_to_unicode(byte));
  }
  return out;
}
