// Back doors and space lanes, plus the helpers the shape queries share.
#include "map/shape.h"

#include <algorithm>

#include "map/json.h"
#include "map/query.h"

using queries::course_text;
using queries::number_list;
using queries::plural;

// Warps fill their slots from the front, so an empty first slot means none are known.
bool warps_unknown(const known_map& map, int number) {
  const sector* rec = find_record(map, number);
  return !rec || rec->warps[0] < 1;
}

// The range is checked before the lookup, so find_record is not asked for a number outside it.
// `what` opens either message, and an empty failure means success, which lets callers write `if
// (failure why = ...)`.
failure known_sector(const known_map& map, int number, const char* what) {
  if (number < 1 || number > highest_sector)
    return failure::said(std::string(what) + " must be from 1 to " + std::to_string(highest_sector) + ", not " +
                         std::to_string(number));
  if (!find_record(map, number)) return failure::said(std::string(what) + " " + std::to_string(number) + " is not in the database");
  return {};
}

namespace {

bool warps_to(const sector& rec, int to) {
  for (int16_t w : rec.warps) {
    // The first slot below 1 ends the list; nothing after it is read.
    if (w < 1) break;
    if (w == to) return true;
  }
  return false;
}

}  // namespace

failure find_backdoors(const known_map& map, int target, backdoors_result& result, size_t limit) {
  if (failure why = known_sector(map, target)) return why;
  // Reset only once the target is accepted, so a refused target leaves the caller's result as it
  // was.
  result = backdoors_result{};
  result.target = target;
  result.limit = limit;
  const sector& self = *find_record(map, target);
  // Without known warps, warps_to(self, n) is false for each n and no sector can be ruled out;
  // backdoors_text tells the reader so.
  result.warps_known = self.warps[0] >= 1;
  // One search out of the target serves all doors, since each needs only its hop count from there.
  course_tree tree = courses_from(map, target);
  // By number, so a number stored twice counts once, as the map reads it.
  for (int n = 1; n <= highest_sector; ++n) {
    const sector* rec = find_record(map, n);
    // If 2 and 9 both warp into 5, and 5 warps to 2 alone, only 9 is a back door of 5.
    if (!rec || n == target || !warps_to(*rec, target) || warps_to(self, n)) continue;
    // Doors are collected without regard to `limit`, which the text and JSON apply later; that is
    // how they can say how many were left out.
    result.doors.push_back({n, tree.hops[static_cast<size_t>(n)]});
  }
  return {};
}

std::string backdoors_text(const backdoors_result& r) {
  std::string s = std::to_string(r.target);
  std::string out;
  if (r.doors.empty()) {
    out = "No known sector has a warp into " + s + " that " + s + " does not warp back to.\n";
  } else {
    out = "Sectors with a warp into " + s + " that " + s + " does not warp back to:\n";
    // With 25 doors and a limit of 20, the loop shows 20 and more_text reports the other 5; a
    // limit of 0 shows all 25.
    queries::list_limit shown{r.limit};
    for (size_t i = 0; i < shown.shown(r.doors.size()); ++i) {
      const backdoor& d = r.doors[i];
      out += "  " + std::to_string(d.sector) +
             (d.hops < 0 ? "  no known course from " + s : "  " + plural(d.hops, "hop", "hops") + " from " + s) + "\n";
    }
    out += shown.more_text(r.doors.size());
  }
  if (!r.warps_known) out += "The warps of " + s + " are not known, so every warp into it is listed.\n";
  return out;
}

std::string backdoors_json(const backdoors_result& r) {
  json::writer w;
  w.begin_object().key("sector").value(r.target).key("warps_known").value(r.warps_known).key("backdoors").begin_array();
  queries::list_limit shown{r.limit};
  for (size_t i = 0; i < shown.shown(r.doors.size()); ++i) {
    const backdoor& d = r.doors[i];
    w.begin_object().key("sector").value(d.sector).key("hops");
    if (d.hops < 0)
      w.value(std::nullopt);
    else
      w.value(d.hops);
    w.end_object();
  }
  w.end_array().key("more").value(static_cast<int64_t>(shown.more(r.doors.size()))).end_object();
  return w.text() + "\n";
}

failure find_lanes(const known_map& map, lanes_result& result, size_t limit) {
  // The reset also puts `from` back to its default of 1, so a start set by the caller does not
  // survive; it has to come before known_sector reads it.
  result = lanes_result{};
  result.limit = limit;
  if (failure why = known_sector(map, result.from)) return why;
  course_tree out_of_start = courses_from(map, result.from);
  // Indexed by sector number, so slot 0 goes unused.
  std::vector<bool> on_lane(highest_sector + 1, false);
  // The order here is the order of the answer: class 9 ports, then class 0, each by rising number
  // from the inner loop.
  for (int wanted : {9, 0}) {
    for (int n = 1; n <= highest_sector; ++n) {
      const sector* rec = find_record(map, n);
      if (!rec || !has_port(*rec) || rec->class_ != wanted) continue;
      lane l;
      l.port = n;
      l.port_class = wanted;
      l.name = shown_text(rec->port_name);
      l.there = course_to(out_of_start, n);
      // Warps can be one-way, so the way back is not the way there reversed. It takes a search of
      // its own from each port, while the ways there share the single search from the start.
      l.back = course_to(courses_from(map, n), result.from);
      for (int s : l.there) on_lane[static_cast<size_t>(s)] = true;
      for (int s : l.back) on_lane[static_cast<size_t>(s)] = true;
      result.lanes.push_back(std::move(l));
    }
  }
  // Walking the marks by number gives an ascending list in which a sector shared by several lanes
  // appears once.
  for (int n = 1; n <= highest_sector; ++n)
    if (on_lane[static_cast<size_t>(n)]) result.sectors.push_back(n);
  return {};
}

namespace {

// A course names both its ends, so its hops are one fewer than its sectors: 1 > 2 > 4 is 2 hops.
std::string lane_course(const std::vector<int>& course, int from, int to) {
  if (course.empty()) return "no known course from " + std::to_string(from) + " to " + std::to_string(to);
  return course_text(course) + " (" + plural(static_cast<int>(course.size()) - 1, "hop", "hops") + ")";
}

}  // namespace

std::string lanes_text(const lanes_result& r) {
  if (r.lanes.empty()) return "No class 9 or class 0 port is known.\n";
  std::string out;
  queries::list_limit shown{r.limit};
  for (size_t i = 0; i < shown.shown(r.lanes.size()); ++i) {
    const lane& l = r.lanes[i];
    out += std::to_string(l.port) + " " + l.name + " (class " + std::to_string(l.port_class) + ")\n";
    out += "  there: " + lane_course(l.there, r.from, l.port) + "\n";
    out += "  back:  " + lane_course(l.back, l.port, r.from) + "\n";
  }
  out += shown.more_text(r.lanes.size());
  // The sectors of every lane, shown or not, the first of them by number.
  std::vector<int> first(r.sectors.begin(), r.sectors.begin() + static_cast<long>(shown.shown(r.sectors.size())));
  // The figure in brackets counts all sectors on the lanes, not those shown: 30 sectors under a
  // limit of 20 print "(30)", 20 numbers and then "... 10 more".
  return out + "Sectors on the lanes (" + std::to_string(r.sectors.size()) + "): " + number_list(first) + "\n" +
         shown.more_text(r.sectors.size());
}

std::string lanes_json(const lanes_result& r) {
  json::writer w;
  w.begin_object().key("from").value(r.from).key("lanes").begin_array();
  // An unknown course is written as null rather than an empty array.
  auto course = [&](const char* name, const std::vector<int>& c) {
    w.key(name);
    if (c.empty())
      w.value(std::nullopt);
    else
      w.value(c);
  };
  queries::list_limit shown{r.limit};
  for (size_t i = 0; i < shown.shown(r.lanes.size()); ++i) {
    const lane& l = r.lanes[i];
    w.begin_object().key("port").value(l.port).key("class").value(l.port_class).key("name").value(l.name);
    course("there", l.there);
    course("back", l.back);
    w.end_object();
  }
  w.end_array().key("more").value(static_cast<int64_t>(shown.more(r.lanes.size())));
  std::vector<int> first(r.sectors.begin(), r.sectors.begin() + static_cast<long>(shown.shown(r.sectors.size())));
  // The limit applies to lanes and sectors separately, so each has its own count of what was left
  // out.
  w.key("sectors").value(first).key("sectors_more").value(static_cast<int64_t>(shown.more(r.sectors.size())));
  w.end_object();
  return w.text() + "\n";
}
