// The database file. Loading takes what is whole from the file; saving writes
// a temporary file beside it and renames it over, so the old database stays
// whole until the new one is complete on disk.
#include "database.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "pc.h"
#include "program_seam.h"
#include "table.h"
#include "talvore.h"

int16_t infohandle = -1;
bool data_failed = false;

namespace {

constexpr unsigned header_bytes = 2 + sizeof(ship_info);
constexpr unsigned chunk_bytes = 64 * 1024;

// Why the database cannot be saved; empty while it can.
std::string unusable;

// The temporary file while it exists, for the signal cleanup.
std::string temp_name;
const char* volatile temp_to_remove = nullptr;

// Runs in signal context: removing a file is all it does.
void remove_temp() {
  const char* path = temp_to_remove;
  if (path) pc::dos::remove(path);
}

void probe(int step) {
  if (const program_seam* s = program_seam_in_use(); s && s->save_step) s->save_step(step);
}

// Reads until `count` bytes or the end of the file; the bytes read.
unsigned read_full(int16_t handle, void* buffer, unsigned count) {
  auto* p = static_cast<char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    int n = pc::dos::read(handle, p + done, count - done);
    if (n <= 0) break;
    done += static_cast<unsigned>(n);
  }
  return done;
}

// Only a text without a terminator changes, so tails behind one are kept.
void terminate(char* text, size_t width) {
  if (!std::memchr(text, '\0', width)) text[width - 1] = '\0';
}

// Readers rely on each text's terminator inside its width.
void make_safe(sector& rec) {
  terminate(rec.region, sizeof rec.region);
  terminate(rec.port_name, sizeof rec.port_name);
  terminate(rec.planet, sizeof rec.planet);
}

// Opens the database, or creates it when it does not exist. A file that
// exists but will not open is never touched.
int16_t open_or_create(bool& created) {
  created = false;
  const char* name = data_fl_name.c_str();
  int16_t handle = pc::dos::open(name, pc::dos::read_write);
  if (handle >= 0) return handle;
  std::string open_error = pc::dos::last_error();
  bool missing = open_error == std::strerror(ENOENT);
  if (!missing) {
    unusable = open_error;
    return -1;
  }
  handle = pc::dos::open(name, pc::dos::read_write | pc::dos::create | pc::dos::exclusive, 0666);
  if (handle < 0) {
    unusable = pc::dos::last_error();
    return -1;
  }
  created = true;
  int16_t count = 0;
  pc::dos::write(handle, &count, sizeof count);
  return handle;
}

// Reads the count, the ship status and the whole records that follow.
void load(int16_t handle) {
  uint8_t header[header_bytes] = {};
  unsigned got = read_full(handle, header, sizeof header);
  int16_t count = 0;
  if (got >= 2) std::memcpy(&count, header, sizeof count);
  if (count < 0) {
    unusable = "its stored record count " + std::to_string(count) +
               " is below 0; it was not loaded and is left as it was";
    table_setup(0);
    return;
  }
  std::memcpy(&ship_stat, header + 2, sizeof ship_stat);
  table_setup(count);
  std::vector<sector> stored(static_cast<size_t>(count));
  unsigned bytes = read_full(handle, stored.data(), static_cast<unsigned>(stored.size() * sizeof(sector)));
  unsigned whole = got < header_bytes ? 0 : bytes / static_cast<unsigned>(sizeof(sector));
  if (whole > static_cast<unsigned>(table_capacity())) {
    // Saving a part of the table would lose the rest for good.
    unusable = "not enough memory for its " + std::to_string(whole) + " records";
    whole = static_cast<unsigned>(table_capacity());
  }
  for (unsigned i = 0; i < whole; ++i) {
    make_safe(stored[i]);
    *sector_info[i] = stored[i];
  }
  sectors = static_cast<int16_t>(whole);
  table_reindex();
  bool header_cut = got > 0 && got < header_bytes && !(got == 2 && count == 0);
  if (header_cut)
    tell_user("talvore: " + data_fl_name + " ends inside its header; loaded no records");
  else if (unusable.empty() && whole < static_cast<unsigned>(count))
    tell_user("talvore: " + data_fl_name + " is shorter than its count of " +
              std::to_string(count) + " records; loaded the " + std::to_string(whole) +
              " whole ones");
}

// The file a save replaces: the target of a symbolic link, else the name itself.
std::string save_target() {
  char* real = ::realpath(data_fl_name.c_str(), nullptr);
  if (!real) return data_fl_name;
  std::string out = real;
  std::free(real);
  return out;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The count, the ship status and the records in table order.
std::vector<uint8_t> file_image() {
  std::vector<uint8_t> image(header_bytes + static_cast<size_t>(sectors) * sizeof(sector));
  std::memcpy(image.data(), &sectors, sizeof sectors);
  std::memcpy(image.data() + 2, &ship_stat, sizeof ship_stat);
  for (int i = 0; i < sectors; ++i)
    std::memcpy(image.data() + header_bytes + static_cast<size_t>(i) * sizeof(sector),
                sector_info[i], sizeof(sector));
  return image;
}

// Removes the temporary files that saves of this database left when they
// were killed: "<name>.<pid>.tmp" whose process has ended. One that carries
// our own pid is stale too, and would otherwise make our save fail.
void remove_stale_temps(const std::string& target) {
  std::string dir = directory_of(target);
  size_t slash = target.rfind('/');
  std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    long pid = std::strtol(digits.c_str(), nullptr, 10);
    bool ended = pid == ::getpid() ||
                 (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    if (ended) ::unlink((dir + "/" + name).c_str());
  }
  ::closedir(d);
}

// Writes the new content beside the database and renames it over the
// database; the empty string on success, otherwise the reason.
std::string save() {
  std::string target = save_target();
  // The new file takes the old one's mode; with no old file, the usual one.
  struct stat old{};
  bool keep_mode = ::stat(target.c_str(), &old) == 0;

  remove_stale_temps(target);
  temp_name = target + "." + std::to_string(::getpid()) + ".tmp";
  temp_to_remove = temp_name.c_str();
  pc::set_signal_cleanup(remove_temp);
  std::string why;
  int16_t temp = pc::dos::open(temp_name.c_str(),
                               pc::dos::write_only | pc::dos::create | pc::dos::exclusive,
                               keep_mode ? 0600 : 0666);
  if (temp < 0) {
    // Not ours: an existing file of that name stays.
    why = pc::dos::last_error();
    temp_to_remove = nullptr;
    pc::set_signal_cleanup(nullptr);
    return why;
  }
  probe(0);
  int step = 1;
  std::vector<uint8_t> image = file_image();
  for (size_t at = 0; why.empty() && at < image.size(); at += chunk_bytes) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(chunk_bytes, image.size() - at));
    if (pc::dos::write(temp, image.data() + at, n) != static_cast<int>(n))
      why = pc::dos::last_error();
    else
      probe(step++);
  }
  if (why.empty()) {
    if (pc::dos::commit(temp) != 0) why = pc::dos::last_error();
    else probe(step++);
  }
  if (why.empty() && keep_mode) {
    if (::chmod(temp_name.c_str(), old.st_mode & 07777) != 0) why = std::strerror(errno);
    else probe(step++);
  }
  if (why.empty()) {
    int closed = pc::dos::close(temp);
    temp = -1;
    if (closed != 0) why = pc::dos::last_error();
    else probe(step++);
  }
  if (why.empty()) {
    if (pc::dos::rename(temp_name.c_str(), target.c_str()) != 0) {
      why = pc::dos::last_error();
    } else {
      temp_to_remove = nullptr;
      probe(step++);
      // Makes the rename itself last across a power cut; the database is
      // complete either way.
      int16_t dir = pc::dos::open(directory_of(target).c_str(), pc::dos::read_only);
      pc::dos::commit(dir);
      pc::dos::close(dir);
    }
  }
  if (!why.empty()) {
    pc::dos::close(temp);
    pc::dos::remove(temp_name.c_str());
    temp_to_remove = nullptr;
  }
  pc::set_signal_cleanup(nullptr);
  return why;
}

}  // namespace

void init_data() {
  data_failed = false;
  unusable.clear();
  sectors = 0;
  ship_stat = {};
  bool created = false;
  infohandle = open_or_create(created);
  if (infohandle < 0 || created)
    table_setup(0);
  else
    load(infohandle);
}

void prep_exit() {
  if (!unusable.empty()) {
    tell_user("talvore: cannot save " + data_fl_name + ": " + unusable);
    data_failed = true;
  } else {
    std::string why = save();
    if (!why.empty()) {
      tell_user("talvore: cannot save " + data_fl_name + ": " + why);
      data_failed = true;
    }
  }
  table_release();
  pc::dos::close(infohandle);
  infohandle = -1;
}

void close_data() {
  if (!unusable.empty()) {
    tell_user("talvore: cannot read " + data_fl_name + ": " + unusable);
    data_failed = true;
  }
  table_release();
  pc::dos::close(infohandle);
  infohandle = -1;
}
