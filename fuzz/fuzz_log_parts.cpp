// Arbitrary bytes as a captured log, read whole once, and again in parts as
// a follow reads it: cut where the first two bytes' generator says, each
// clean cut a save that settles into a copy of the table. With the first
// byte's low bit, every clean cut also goes on as a follow started again
// from the save's mark would: a fresh reading over the saved copy, resumed
// from the mark's memory (encoded, then decoded).
// Without restarts the parts give the table and the processed copy one
// reading gives, and a save leaves the reading as it was; with them the
// table is sound; the memory's text always decodes to what was encoded.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "log/line_pipe.h"
#include "log/log_memory.h"
#include "log/log_reader.h"
#include "log/map_builder.h"
#include "support.h"

using fuzz::check;

namespace {

constexpr const char* parts_copy = "fzparts.log";

// The records of a table, by number, as bytes.
std::string records_of(sector_table& t) {
  t.sort(0);
  std::string out;
  for (int i = 0; i < t.sectors; ++i) out.append(reinterpret_cast<const char*>(t.sector_info[i]), sizeof(sector));
  return out;
}

void copy_table(const sector_table& from, sector_table& to) {
  to.setup(from.sectors);
  for (int i = 0; i < from.sectors; ++i)
    if (sector** slot = to.add(from.sector_info[i]->sector)) **slot = *from.sector_info[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  fuzz::begin_input();
  const bool restarts = data[0] & 1;
  uint32_t seed = data[1] | (uint32_t{data[2]} << 8) | 1u;
  std::string log(reinterpret_cast<const char*>(data + 3), size - 3);
  fuzz::remove_file(fuzz::back_name);
  fuzz::write_file(fuzz::log_name, log.data(), log.size());

  sector_table whole;
  whole.setup(0);
  process_log({fuzz::files().in_fl_name, fuzz::files().back_fl_name, &whole, &fuzz::told(), {}});
  const std::string want = records_of(whole);
  const std::string want_copy = fuzz::read_file(fuzz::back_name);
  whole.release();

  int copy_fd = ::open(parts_copy, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(copy_fd >= 0, "cannot make the parts' copy");
  auto table = std::make_unique<sector_table>();
  table->setup(0);
  told_lines told;
  auto reading = std::make_unique<log_parts>(fuzz::log_name, *table, static_cast<int16_t>(copy_fd), told);
  size_t at = 0;
  while (at < log.size()) {
    seed = seed * 1103515245u + 12345u;
    size_t n = std::min(log.size() - at, size_t{1} + (seed >> 16) % 97);
    reading->read_more(log.data() + at, n);
    at += n;
    if (!reading->clean()) continue;
    // A save: the pending hops settle into a copy; the reading goes on unsettled.
    const std::string before = records_of(*table);
    log_memory now = reading->builder().memory();
    sector_table saved;
    copy_table(*table, saved);
    log_memory settled = reading->builder().settled_into(saved);
    check(records_of(*table) == before, "a save changed the reading's table");
    check(reading->builder().memory() == now, "a save changed the reading's memory");
    reading_state state;
    state.in_dump = reading->lines().in_dump();
    state.memory = settled;
    reading_state back = reading_state::decode(state.encode());
    check(back.memory == settled && back.in_dump == state.in_dump, "a mark's memory does not decode to itself");
    if (!restarts) continue;
    // A follow started again from that mark, over the saved table.
    check(reading->flush_copy() == 0, "cannot write the parts' copy");
    reading.reset();
    table = std::make_unique<sector_table>();
    copy_table(saved, *table);
    reading = std::make_unique<log_parts>(fuzz::log_name, *table, static_cast<int16_t>(copy_fd), told);
    reading->builder().resume(back.memory);
    reading->lines().resume_dump(back.in_dump);
  }
  reading->end_part();
  check(reading->flush_copy() == 0, "cannot write the parts' copy");
  reading.reset();
  ::close(copy_fd);

  for (int i = 0; i < table->sectors; ++i) {
    sector** found = table->find(table->sector_info[i]->sector);
    check(found && *found == table->sector_info[i], "a record of the parts is not found");
  }
  if (!restarts) {
    check(records_of(*table) == want, "the parts teach other than one reading");
    check(fuzz::read_file(parts_copy) == want_copy, "the parts' copy differs from one reading's");
  }
  table->release();
  fuzz::remove_file(parts_copy);
  return 0;
}
