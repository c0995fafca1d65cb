// Arbitrary bytes as the database: load, then save. A refused file stays as
// it was; any other comes back as count, ship status and the whole records
// present, byte for byte apart from terminators the load had to add.
#include <algorithm>
#include <cstring>
#include <string>

#include "store/database.h"
#include "support.h"

namespace {
sector_table& table = fuzz::table();
}  // namespace

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::begin_input();
  database db;
  fuzz::write_file(fuzz::data_name, data, size);
  const std::string before(reinterpret_cast<const char*>(data), size);

  db.init_data(table, fuzz::files(), fuzz::told());
  fuzz::check_table_sound();

  int16_t stored = 0;
  if (size >= 2) std::memcpy(&stored, data, 2);
  const bool refused = stored < 0;
  if (size >= 2) {
    long present = size >= 16 ? static_cast<long>((size - 16) / sizeof(sector)) : 0;
    long expected = refused ? 0 : std::min<long>(stored, present);
    check(table.sectors == expected, "loaded count is not the whole records present");
  }
  const int loaded = table.sectors;

  db.prep_exit(table, fuzz::files(), fuzz::told());
  const std::string after = fuzz::read_file(fuzz::data_name);

  // A file not of a saved database's size is kept whole before the save.
  const std::string backup = std::string(fuzz::data_name) + ".bak";
  const bool shaped = size == 0 || (size == 2 && stored == 0) ||
                      (size >= 2 && size == 16 + sizeof(sector) * static_cast<size_t>(std::max<int16_t>(stored, 0)));
  if (!refused && !shaped)
    check(fuzz::read_file(backup.c_str()) == before, "a misshapen database was not kept whole");
  else
    check(!fuzz::file_exists(backup.c_str()), "a backup of a sound or refused database");
  fuzz::remove_file(backup.c_str());

  if (refused) {
    check(after == before, "a refused database was changed");
    return 0;
  }
  check(after.size() == 16 + sizeof(sector) * loaded, "saved size does not match its count");
  int16_t count;
  std::memcpy(&count, after.data(), 2);
  check(count == loaded, "saved count differs from the loaded one");

  // Ship status: what the file held, zeros where it was short.
  std::string ship(14, '\0');
  if (size > 2)
    ship.replace(0, std::min<size_t>(size - 2, 14), before, 2, std::min<size_t>(size - 2, 14));
  check(after.compare(2, 14, ship) == 0, "ship status not written back as read");

  for (int i = 0; i < loaded; ++i) {
    const size_t at = 16 + sizeof(sector) * i;
    sector was, now;
    std::memcpy(&was, before.data() + at, sizeof was);
    std::memcpy(&now, after.data() + at, sizeof now);
    // The last byte of a text field may have become its terminator.
    for (auto [field, width] : {std::pair{offsetof(sector, region), sizeof was.region},
                                std::pair{offsetof(sector, port_name), sizeof was.port_name},
                                std::pair{offsetof(sector, planet), sizeof was.planet}}) {
      char* last = reinterpret_cast<char*>(&was) + field + width - 1;
      if (!std::memchr(reinterpret_cast<char*>(&was) + field, 0, width - 1)) *last = 0;
    }
    check(std::memcmp(&was, &now, sizeof was) == 0, "a record changed on its way through");
  }
  return 0;
}
