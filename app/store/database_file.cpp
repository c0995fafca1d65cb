// The database file's layout read once, for both policies.
#include "store/database_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/run_state.h"
#include "store/new_file.h"

namespace {

constexpr size_t header_bytes = 2 + sizeof(ship_info);

// Reads until `count` bytes, the end of the file or a failure; the bytes read.
size_t read_full(int fd, void* buffer, size_t count) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void terminate(char* text, size_t width) {
  // Only a text without a terminator changes, so tails behind one are kept.
  if (!std::memchr(text, '\0', width)) text[width - 1] = '\0';
}

// A saved database of `count` records is 16 + 86 x count bytes; a new one
// is the 2 bytes of count 0, and an empty file holds nothing.
bool size_fits(int64_t size, int16_t count) {
  return size == 0 || (size == 2 && count == 0) ||
         (count >= 0 && size == static_cast<int64_t>(header_bytes + sizeof(sector) * static_cast<size_t>(count)));
}

database_image refused(database_image& image, read_refusal refusal, std::string why) {
  image.refusal = refusal;
  image.why = std::move(why);
  image.records.clear();
  return image;
}

}  // namespace

void terminate_texts(sector& rec) {
  terminate(rec.region, sizeof rec.region);
  terminate(rec.port_name, sizeof rec.port_name);
  terminate(rec.planet, sizeof rec.planet);
}

database_image read_database(int fd, read_policy policy) {
  const bool strict = policy == read_policy::strict;
  database_image image;
  // The size, -1 where it is not known (a lenient reading goes on without it).
  int64_t size = -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    if (strict) return refused(image, read_refusal::cannot_read, reason(errno));
  } else if (!S_ISREG(st.st_mode)) {
    if (strict) return refused(image, read_refusal::not_a_file, not_a_file(st.st_mode));
  } else {
    size = st.st_size;
  }
  // An empty file is an empty database, as a normal run takes it.
  if (strict && size == 0) return image;

  uint8_t header[header_bytes] = {};
  errno = 0;
  size_t got = read_full(fd, header, sizeof header);
  if (got >= 2) std::memcpy(&image.count, header, sizeof image.count);
  const int16_t count = image.count;
  if (strict) {
    if (size < 2 || got < 2) return refused(image, read_refusal::not_a_database, "it is too short");
    if (!size_fits(size, count))
      return refused(image, read_refusal::not_a_database,
                     std::to_string(size) + " bytes do not fit its count of " + std::to_string(count) + " records");
    // A query takes nothing, not even the ship, from a database of no records.
    if (count == 0) return image;
  } else if (count < 0) {
    return refused(image, read_refusal::not_a_database,
                   "its stored record count " + std::to_string(count) +
                       " is below 0; it was not loaded and is left as it was");
  }
  std::memcpy(&image.ship, header + 2, sizeof image.ship);

  image.records.resize(static_cast<size_t>(count));
  size_t bytes = read_full(fd, image.records.data(), image.records.size() * sizeof(sector));
  if (strict) {
    if (got < header_bytes || bytes < image.records.size() * sizeof(sector))
      return refused(image, read_refusal::cannot_read, errno ? reason(errno) : std::string("it ended early"));
  } else {
    image.records.resize(got < header_bytes ? 0 : bytes / sizeof(sector));
    image.header_cut = got > 0 && got < header_bytes && !(got == 2 && count == 0);
    if (size >= 0 && !size_fits(size, count))
      image.misshapen = std::to_string(size) + " bytes, where its count of " + std::to_string(count) +
                        " records gives " + std::to_string(header_bytes + sizeof(sector) * static_cast<size_t>(count));
  }
  for (sector& rec : image.records) terminate_texts(rec);
  return image;
}
