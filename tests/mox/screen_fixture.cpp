/*
 * Stands in for the presenter: keys come from a queue, and the screen is recorded before each one
 * is handed out, so a test can check what was shown at every wait. script_keys resets the shared
 * queue, hook and records, then installs the presenter, so it must run before the code under test
 * asks for a key. The canary helpers work apart from this, filling both pages and later reporting
 * cells that no longer hold the sentinel.
 */
#include "screen_fixture.h"

#include <cstring>
#include <deque>

#include "presenter.h"

namespace moxtest {
namespace {

std::deque<uint16_t> script;
std::vector<snapshot> shots;
std::function<void(size_t)> wait_hook;

snapshot take_snapshot() {
  snapshot s;
  for (int r = 0; r < pc::screen_rows; ++r) {
    s.rows.push_back(pc::test::row_text(r));
    s.raw.push_back(pc::test::row_bytes(r));
  }
  s.cursor_shape = pc::get_cursor().shape;
  s.generation = pc::detail::machine().generation;
  return s;
}

pc::key_event scripted_read_key() {
  shots.push_back(take_snapshot());
  // The record is already stored, so size() - 1 is its own index. The hook also runs at waits
  // answered by the closing Esc.
  if (wait_hook) wait_hook(shots.size() - 1);
  if (script.empty()) return {27, 1};
  uint16_t code = script.front();
  script.pop_front();
  if (code < 256) return {static_cast<uint8_t>(code), 0};
  // Code 328 is 256 + 72 and gives {0, 72}.
  return {0, static_cast<uint8_t>(code - 256)};
}

void scripted_present() {}
void scripted_shutdown() {}

const pc::detail::presenter scripted{scripted_present, scripted_read_key,
                                     scripted_shutdown, nullptr};

}  // namespace

void fill_canary() {
  for (uint16_t seg : {pc::mono_segment, pc::colour_segment}) {
    uint8_t* page = pc::video_memory(seg);
    for (int i = 0; i < pc::page_bytes; i += 2) {
      page[i] = canary_char;
      page[i + 1] = canary_attr;
    }
  }
}

void expect_canaries_except(const cell_set& touched) {
  int bad = 0;
  for (int r = 0; r < pc::screen_rows; ++r)
    for (int c = 0; c < pc::screen_cols; ++c) {
      if (touched.count({r, c})) continue;
      if (pc::test::char_at(r, c) != canary_char || pc::test::attr_at(r, c) != canary_attr) {
        // Only the first five cells are named; the total still shows below.
        if (++bad <= 5) ADD_FAILURE() << "cell (" << r << ", " << c << ") was written";
      }
    }
  EXPECT_EQ(bad, 0);
}

cell_set row_run(int row, int col, int count) {
  cell_set cells;
  for (int i = 0; i < count; ++i) cells.insert({row, col + i});
  return cells;
}

std::vector<std::string> raw_page() {
  std::vector<std::string> rows;
  for (int r = 0; r < pc::screen_rows; ++r) rows.push_back(pc::test::row_bytes(r));
  return rows;
}

void script_keys(const std::vector<uint16_t>& keys, std::function<void(size_t)> on_wait) {
  script.assign(keys.begin(), keys.end());
  wait_hook = std::move(on_wait);
  shots.clear();
  pc::detail::set_presenter(&scripted);
}

const std::vector<snapshot>& snapshots() { return shots; }

std::vector<std::string> shown(const snapshot& s, int first, int last, int left,
                               int right) {
  std::vector<std::string> out;
  for (int r = first; r <= last; ++r) {
    // Cut while one byte is one column, since a glyph may take several bytes in UTF-8.
    out.push_back(pc::trimmed_utf8(s.raw[r].substr(left, right - left + 1)));
  }
  return out;
}

}  // namespace moxtest
