// The database file. Loading takes what is whole from the file; saving writes
// a temporary file beside it and renames it over, so the old database stays
// whole until the new one is complete on disk. A file whose size is not the
// one its count gives is kept whole beside it before the first save over it.
#include "store/database.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "store/database_file.h"
#include "store/file_replace.h"
#include "pc.h"
#include "core/paths.h"
#include "core/run_state.h"
#include "core/table.h"

namespace {

constexpr unsigned header_bytes = 2 + sizeof(ship_info);
constexpr unsigned chunk_bytes = 64 * 1024;

// A database a run made and has not saved into yet: a signal that ends the
// run removes it, so a first run stopped early leaves the folder as it was.
// Kept here, not in the database, because the signal handler takes no
// argument.
char created_path[4096];
volatile sig_atomic_t created_unsaved = 0;

bool is_permission_error(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// The count, the ship status and the records in table order.
std::vector<uint8_t> file_image(const sector_table& table) {
  std::vector<uint8_t> image(header_bytes + static_cast<size_t>(table.sectors) * sizeof(sector));
  std::memcpy(image.data(), &table.sectors, sizeof table.sectors);
  std::memcpy(image.data() + 2, &table.ship_stat, sizeof table.ship_stat);
  for (int i = 0; i < table.sectors; ++i)
    std::memcpy(image.data() + header_bytes + static_cast<size_t>(i) * sizeof(sector),
                table.sector_info[i], sizeof(sector));
  return image;
}

}  // namespace

// Opens the database, or creates it when it does not exist and may be
// created. A file that may only be read is opened for reading; one that
// will not open at all is never touched.
int16_t database::open_or_create(const std::string& database, bool may_create, bool& created) {
  created = false;
  const char* name = database.c_str();
  // A pipe or a device under the name would hang the open or the read, and
  // holds no database: it is neither read nor written.
  if (struct stat st{}; ::stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    unusable_ = "it is a pipe or a device, not a file";
    return -1;
  }
  int16_t handle = pc::dos::open(name, pc::dos::read_write);
  if (handle >= 0) return handle;
  int err = pc::dos::last_errno();
  if (is_permission_error(err)) {
    handle = pc::dos::open(name, pc::dos::read_only);
    if (handle >= 0) {
      unwritable_ = err;
      return handle;
    }
  }
  if (err != ENOENT) {
    unusable_ = reason(err);
    return -1;
  }
  if (!may_create) return -1;
  handle = pc::dos::open(name, pc::dos::read_write | pc::dos::create | pc::dos::exclusive, 0666);
  if (handle < 0) {
    unusable_ = reason(pc::dos::last_errno());
    return -1;
  }
  created = true;
  if (database.size() < sizeof created_path) {
    std::memcpy(created_path, name, database.size() + 1);
    created_unsaved = 1;
  }
  int16_t count = 0;
  pc::dos::write(handle, &count, sizeof count);
  return handle;
}

// Reads the count, the ship status and the whole records that follow.
void database::load(sector_table& table, const std::string& database, told_lines& told) {
  database_image image = read_database(handle_, read_policy::lenient);
  if (image.refusal != read_refusal::none) {
    unusable_ = image.why;
    table.setup(0);
    return;
  }
  table.ship_stat = image.ship;
  table.setup(image.count);
  size_t whole = image.records.size();
  if (whole > static_cast<size_t>(table.capacity())) {
    // Saving a part of the table would lose the rest for good.
    unusable_ = "not enough memory for its " + std::to_string(whole) + " records";
    whole = static_cast<size_t>(table.capacity());
  }
  for (size_t i = 0; i < whole; ++i) *table.sector_info[i] = image.records[i];
  table.sectors = static_cast<int16_t>(whole);
  table.reindex();
  misshapen_ = image.misshapen;
  if (image.header_cut)
    told.tell("talvore: " + database + " ends inside its header; loaded no records");
  else if (unusable_.empty() && whole < static_cast<size_t>(image.count))
    told.tell("talvore: " + database + " is shorter than its count of " +
              std::to_string(image.count) + " records; loaded the " + std::to_string(whole) +
              " whole ones");
}

// Copies the whole open database into a new backup file, never over one
// that exists.
failure database::back_up(const std::string& name) const {
  // The backup is no more open to others than the database it keeps.
  struct stat held{};
  bool known = ::fstat(handle_, &held) == 0;
  unsigned mode = known ? (held.st_mode & 0666) | 0600 : 0600;
  int16_t out = pc::dos::open(name.c_str(),
                              pc::dos::write_only | pc::dos::create | pc::dos::exclusive, mode);
  if (out < 0) return failure::of_file(pc::dos::last_errno(), name);
  // A run as root keeps a user's backup that user's; others cannot give it away.
  if (known && ::fchown(out, held.st_uid, held.st_gid) != 0) {
  }
  int err = 0;
  std::vector<char> buffer(chunk_bytes);
  if (pc::dos::seek(handle_, 0, SEEK_SET) != 0) err = pc::dos::last_errno();
  while (!err) {
    int n = pc::dos::read(handle_, buffer.data(), chunk_bytes);
    if (n < 0) err = pc::dos::last_errno();
    if (n <= 0) break;
    if (pc::dos::write(out, buffer.data(), static_cast<unsigned>(n)) != n) err = pc::dos::last_errno();
  }
  if (!err && pc::dos::commit(out) != 0) err = pc::dos::last_errno();
  if (pc::dos::close(out) != 0 && !err) err = pc::dos::last_errno();
  if (!err) return {};
  pc::dos::remove(name.c_str());
  return failure::of_file(err, name);
}

// Writes the new content beside the database and renames it over the
// database. `by_companion` says the failure is the companion's own text
// (what it names); otherwise it is the errno value of the file's step.
failure database::write(const sector_table& table, const std::string& database,
                        const std::function<void(int)>& after_step, const save_companion& companion,
                        bool& by_companion) const {
  std::vector<uint8_t> image = file_image(table);
  by_companion = false;
  auto with_companion = [&]() -> failure {
    if (!companion) return {};
    failure f = failure::said(companion(image.data(), image.size()));
    by_companion = bool(f);
    return f;
  };
  // A folder that takes no new file, or one whose sticky bit keeps another
  // user's database from being replaced: over the database itself, as a
  // save always went. A misshapen file is kept whole in its backup first.
  auto refused = [this](const failure& f) { return (f.err() == EACCES || f.err() == EPERM) && handle_ >= 0; };
  auto in_place = [&] {
    if (failure f = with_companion()) return f;
    return replace_in_place(database, image.data(), image.size());
  };
  replacement r;
  r.after_step = after_step;
  r.before_rename = with_companion;
  if (failure f = begin_replacement(r, database)) {
    if (refused(f)) return in_place();
    return f;
  }
  for (size_t at = 0; at < image.size(); at += chunk_bytes) {
    size_t n = std::min<size_t>(chunk_bytes, image.size() - at);
    if (failure f = write_replacement(r, image.data() + at, n)) return f;
  }
  failure f = commit_replacement(r);
  if (refused(f)) return in_place();
  return f;
}

void database::close_file() {
  pc::dos::close(handle_);
  handle_ = -1;
}

database::~database() {
  if (handle_ >= 0) close_file();
}

void remove_new_database_in_signal() {
  if (created_unsaved) ::unlink(created_path);
}

bool data_file_exists(const run_files& files) { return name_taken(files.data_fl_name); }

void database::init_data(sector_table& table, const run_files& files, told_lines& told, bool may_create) {
  unusable_.clear();
  misshapen_.clear();
  unwritable_ = 0;
  saved_ = false;
  save_failure_ = {};
  table.sectors = 0;
  table.ship_stat = {};
  bool created = false;
  handle_ = open_or_create(files.data_fl_name, may_create, created);
  if (handle_ < 0 || created)
    table.setup(0);
  else
    load(table, files.data_fl_name, told);
}

failure database::save_data(const sector_table& table, const run_files& files, told_lines& told,
                            const std::function<void(int)>& after_step, const std::function<std::string()>& undo,
                            const save_companion& companion) {
  if (saved_) return save_failure_;
  saved_ = true;
  const std::string& name = files.data_fl_name;
  const std::string what = "cannot save " + name;
  auto failed = [&](const failure& f) {
    // A database this run made and could not save into goes, as the copy's
    // part does: the folder is left as it was.
    if (created_unsaved) {
      ::unlink(created_path);
      created_unsaved = 0;
    }
    save_failure_ = undo ? failure::said(f.message() + undo()) : f;
    return save_failure_;
  };
  if (!unusable_.empty()) return failed(failure::because(what, unusable_, name));
  if (unwritable_) return failed(failure::from_errno(what, unwritable_, name));
  if (!misshapen_.empty()) {
    std::string backup = free_backup_name(name);
    if (backup.empty()) return failed(failure::because(what, "it is " + misshapen_ + ", and no backup name is free", name));
    if (failure f = back_up(backup))
      return failed(failure::because(
          what, "it is " + misshapen_ + ", and keeping it whole as " + backup + " failed: " + reason(f.err()), name));
    told.tell("talvore: " + name + " is " + misshapen_ + "; it was kept whole as " + backup);
  }
  bool by_companion = false;
  failure f = write(table, name, after_step, companion, by_companion);
  if (by_companion) return failed(failure::said("cannot save " + f.what() + "; " + name + " was left as it was too"));
  if (f) return failed(failure::from_errno(what, f.err(), name).with_why(f.why()));
  created_unsaved = 0;
  return {};
}

void database::prep_exit(sector_table& table, const run_files& files, told_lines& told,
                        const std::function<void(int)>& after_step) {
  if (!saved_) told.failed(save_data(table, files, told, after_step));
  table.release();
  close_file();
}

void database::reload_data(sector_table& table, const run_files& files, told_lines& told, bool may_create) {
  table.release();
  close_file();
  init_data(table, files, told, may_create);
}

void database::close_data(sector_table& table, const run_files& files, told_lines& told) {
  if (!unusable_.empty()) told.failed("cannot read " + files.data_fl_name + ": " + unusable_);
  table.release();
  close_file();
}
