/*
 * Packs trades into fixed-size records, gathers them in held_ and moves each full buffer of 256 to
 * an unnamed temporary file, which is made only when the first buffer fills. Reading back replays
 * the file, then held_, so in_file_ marks where one ends and the other begins, and count_ is their
 * sum. The first failure to make or write the file stays in memory_error_ and ends further
 * writing: later records pile up in held_, while those already written are still read from the
 * file.
 */
#include "core/trade_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A file of our own with no name in `folder`: O_TMPFILE where the file
// system has it, else a fresh name unlinked at once. -1 and errno when
// neither can be made.
int nameless_file(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/talvore-trades-XXXXXX";
  // mkostemp puts the chosen name into the string itself, so the unlink below removes the file
  // really made.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::unlink(name.c_str());
  return fd;
}

std::string spool_folder(const std::string& folder) {
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Writes all of `count` bytes at `offset`; false and errno when it cannot.
bool write_all(int fd, const void* bytes, size_t count, off_t offset) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::pwrite(fd, p, count, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, and callers need a reason to store.
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    count -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

trade_spool::trade_spool(trade_spool&& other) noexcept
    : folder_(std::move(other.folder_)),
      held_(std::move(other.held_)),
      fd_(other.fd_),
      in_file_(other.in_file_),
      count_(other.count_),
      memory_error_(other.memory_error_) {
  // The descriptor now belongs to this object; left in `other`, its destructor would close it here
  // too.
  other.fd_ = -1;
  other.held_.clear();
  other.in_file_ = other.count_ = 0;
  other.memory_error_ = 0;
}

trade_spool& trade_spool::operator=(trade_spool&& other) noexcept {
  if (this == &other) return *this;
  close();
  folder_ = std::move(other.folder_);
  held_ = std::move(other.held_);
  fd_ = other.fd_;
  in_file_ = other.in_file_;
  count_ = other.count_;
  memory_error_ = other.memory_error_;
  other.fd_ = -1;
  other.held_.clear();
  other.in_file_ = other.count_ = 0;
  other.memory_error_ = 0;
  return *this;
}

trade_spool::~trade_spool() { close(); }

void trade_spool::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

trade_spool::record trade_spool::record_of(const trade_row& r) {
  // Zeroing first keeps leftover memory out of the unused bytes of `seen`, which has no
  // terminator: seen_length alone ends it.
  record rec{};
  rec.total = r.total;
  rec.per_unit = r.per_unit;
  rec.units = r.units;
  rec.sector = r.sector;
  rec.item = static_cast<int8_t>(r.item);
  rec.sold = r.sold;
  rec.seen_length = static_cast<uint8_t>(std::min(r.seen.size(), seen_max));
  std::memcpy(rec.seen, r.seen.data(), rec.seen_length);
  return rec;
}

void trade_spool::row_of(const record& rec, trade_row& r) {
  r.total = rec.total;
  r.per_unit = rec.per_unit;
  r.units = rec.units;
  r.sector = rec.sector;
  r.item = static_cast<trade_item>(rec.item);
  r.sold = rec.sold != 0;
  r.seen.assign(rec.seen, rec.seen_length);
}

void trade_spool::add(const trade_row& r) {
  if (held_.capacity() == 0) held_.reserve(buffered);
  held_.push_back(record_of(r));
  ++count_;
  // After a failure this stays false, so held_ grows past 256 without another attempt.
  if (held_.size() >= buffered && memory_error_ == 0) write_held();
}

bool trade_spool::write_held() {
  if (fd_ < 0) {
    fd_ = nameless_file(spool_folder(folder_));
    if (fd_ < 0) {
      memory_error_ = errno ? errno : EIO;
      return false;
    }
  }
  // A failed write leaves the file's end where it was: what it did write is overwritten later, or never read.
  if (!write_all(fd_, held_.data(), held_.size() * sizeof(record), static_cast<off_t>(in_file_ * sizeof(record)))) {
    memory_error_ = errno ? errno : EIO;
    return false;
  }
  // Advances only after a complete write, since it also sets the next offset: with 256 records
  // stored, the next batch starts at record 256.
  in_file_ += held_.size();
  held_.clear();
  return true;
}

int trade_spool::each(const std::function<bool(const trade_row&)>& f) const {
  trade_row r;
  if (in_file_ > 0) {
    std::vector<record> part(buffered);
    for (size_t at = 0; at < in_file_;) {
      // With 600 trades, 512 are in the file and come as two parts of 256; the other 88 come from
      // held_.
      size_t want = std::min(buffered, in_file_ - at);
      char* p = reinterpret_cast<char*>(part.data());
      size_t need = want * sizeof(record), got = 0;
      while (got < need) {
        ssize_t n = ::pread(fd_, p + got, need - got, static_cast<off_t>(at * sizeof(record) + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // The file ended before the records counted in in_file_, and read sets no errno for that.
        if (n == 0) return EIO;
        got += static_cast<size_t>(n);
      }
      for (size_t i = 0; i < want; ++i) {
        row_of(part[i], r);
        if (!f(r)) return 0;
      }
      at += want;
    }
  }
  for (const record& rec : held_) {
    row_of(rec, r);
    if (!f(r)) return 0;
  }
  return 0;
}
