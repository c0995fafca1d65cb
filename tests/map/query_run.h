// Running the map queries as the user does, over a small game in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db_image.h"
#include "process.h"
#include "run.h"

namespace testsupport {

inline run_result talvore(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{bin_path("talvore")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, dir);
}

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += a + " ";
  return out;
}

inline sector rec(int16_t n, std::initializer_list<int16_t> warps, const char* port = "", int8_t cls = 0,
                  const char* planet = "") {
  sector s = make_sector(n, "Home", port, cls, planet);
  set_warps(s, warps);
  return s;
}

// 1 and 2 both ways, 2 > 3 one way, 3 > 50 not explored, 4 with no warps
// known; a port whose name would break SQL, markup or Graphviz's escapes,
// with an entity in it that must stay text.
inline std::vector<sector> small_map() {
  sector hostile = rec(3, {50}, "'<\"&lt;\\N);DROP", 9, "Rock");
  hostile.fuel_price = -27;
  hostile.organics_price = 1;
  hostile.equipment_price = 1;
  return {rec(1, {2}), rec(2, {1, 3}, "Dock", 0), hostile, rec(4, {})};
}

// A query as typed, and the status and standard output it must end with,
// with nothing on standard error.
struct answer_case {
  std::vector<std::string> args;
  int status;
  std::string out;
};
inline void expect_answers(const std::string& dir, const std::vector<answer_case>& cases) {
  for (const auto& c : cases) {
    run_result r = talvore(dir, c.args);
    EXPECT_EQ(r.status, c.status) << joined(c.args) << r.err;
    EXPECT_EQ(r.err, "") << joined(c.args);
    EXPECT_EQ(r.out, c.out) << joined(c.args);
  }
}

// Every file of a folder with its bytes.
inline std::map<std::string, std::string> contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  run_result ls = run({"/bin/sh", "-c", "ls -A"}, dir);
  size_t at = 0;
  for (size_t nl; (nl = ls.out.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string name = ls.out.substr(at, nl - at);
    out[name] = read_file(dir + "/" + name);
  }
  return out;
}

struct game_dir {
  scratch_dir dir;
  explicit game_dir(const std::vector<sector>& recs = small_map(), const char* name = "game.inf") {
    write_file(dir.file(name), db_bytes(ship_info{}, recs));
  }
};

}  // namespace testsupport
