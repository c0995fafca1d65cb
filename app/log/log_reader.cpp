// The log reader: one pass over the log in large blocks, cleaned of terminal
// control, cut into lines of at most 255 characters, each copied and handed
// to its line kind. Bytes are moved in bulk; a line is copied out only when
// a kind reads it or backspace editing changes it.
#include "log/log_reader.h"

#include <functional>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "byte_scan.h"
#include "log/line_clean.h"
#include "log/line_scan.h"
#include "log/log_formats.h"
#include "pc.h"
#include "core/table.h"
#include "core/run_state.h"
#include "log/trade.h"
#include "core/class_signs.h"
#include "log/warp_dump.h"
#include "log/word_width.h"

namespace {

constexpr unsigned block_size = 64 * 1024;
constexpr unsigned copy_buffer_size = 256 * 1024;
constexpr int line_max = 255;
constexpr char ctrl_z = 0x1A;

constexpr int region_max = sizeof(sector::region) - 1;
constexpr int port_name_max = sizeof(sector::port_name) - 1;
constexpr int planet_max = sizeof(sector::planet) - 1;

// Fixed buffers, so reading allocates nothing, whatever the log's size. An
// unfinished piece waits at the front of `work` for the next block.
char work[line_max + block_size];
constexpr int buffer_count = 3;
char copy_buffers[buffer_count][copy_buffer_size];

// Where the terminal-control filter stands; kept from block to block, since
// a sequence may run across a block's end.
enum class esc_state : uint8_t { text, esc, csi_param, csi_inter, osc, osc_esc, inter };

// Everything one call of process_log works with.
struct reader {
  char line[line_max + 1];  // the piece being interpreted, terminated
  bool ended = false;       // a Ctrl-Z was met
  const char* ctrl_z_seen = nullptr;  // where the filter met the Ctrl-Z that ended the input
  int64_t ctrl_z_at = -1;   // its offset in the log
  size_t after_ctrl_z = 0;  // bytes behind it in its block
  int read_error = 0;       // a read that failed before the end: its errno value
  int copy_error = 0;       // the first failed write to the copy: its errno value
  esc_state esc = esc_state::text;
  int16_t back = -1;
  char* buffer = copy_buffers[0];  // gathers bytes for the copy
  int buffer_index = 0;
  uint64_t buffer_job[buffer_count] = {};  // the writer's job for each buffer, once handed over
  unsigned copied = 0;      // bytes waiting in `buffer`
  const char* view = nullptr;  // the mapped view being read, if any
  const char* view_end = nullptr;
  const char* run = nullptr;  // bytes of `work` from here on go to the copy as they are
  sector* current = nullptr;
  trade_state trade;
  bool in_dump = false;     // the last line was the dump prompt or a dump line
};

int skipped = 0;
std::bitset<65536> skipped_numbers;

// Has-warps lines that named a sector not in the table: how many, and the
// first few numbers, for the note after the run.
constexpr int unknown_shown = 5;
int unknown_count = 0;
int unknown_first[unknown_shown];

// A new sector the full table had no room for; each number counts once.
void count_skipped(int16_t key) {
  if (!skipped_numbers.test(static_cast<uint16_t>(key))) {
    skipped_numbers.set(static_cast<uint16_t>(key));
    ++skipped;
  }
}

// A value read by "%5d" stored in a 16-bit field wraps as the store does.
int16_t wrap16(int value) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value))); }

// Copies a text with its terminator; the field's bytes behind it stay.
void store_text(char* field, const char* text, int max) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(max)) n = static_cast<size_t>(max);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Joins `count` words by single blanks into `out` (room for all of them).
void join_words(char* out, const word_buffer* words, int count) {
  char* o = out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) *o++ = ' ';
    size_t n = std::strlen(words[i]);
    std::memcpy(o, words[i], n);
    o += n;
  }
  *o = '\0';
}

// ------------------------------------------------------------ the processed copy

// The copy is written on a thread of its own, so that the reading goes on
// while the kernel takes the bytes. Its jobs run in order: bytes to write,
// or a view of the log to unmap once the bytes written from it are gone.
// Gathered bytes go through a few buffers in turn; a buffer is filled again
// only once the writer is done with it.
struct copy_job {
  const char* bytes;
  size_t n;
  bool unmap;  // `bytes` is a view of `n` bytes to unmap
};

struct copy_writer {
  std::mutex m;
  std::condition_variable wake;  // for the writer: a job, or the end
  std::condition_variable done;  // for the reader: a job done
  static constexpr unsigned slots = 64;
  copy_job jobs[slots];
  uint64_t queued = 0;     // jobs handed over
  uint64_t finished = 0;   // jobs the writer is done with
  int views = 0;           // views handed over and not unmapped yet
  bool closing = false;
  int16_t handle = -1;
  int error = 0;           // the first failed write: its errno value
  std::thread thread;
  bool running = false;
};

copy_writer writer;

// A signal handler cuts the copy back; no write may land after the cut.
// The writer says when it is in a write, the handler says that it cuts, and
// each looks at the other's word after setting its own.
std::atomic<bool> writer_in_write{false};
std::atomic<bool> cutting_copy{false};

// Writes bytes to the copy; after the first failure the copy takes no more,
// so it never holds a gap.
// `guarded`: on the writer's thread, where a cut may come at any time.
void write_now(int16_t handle, int& error, const char* bytes, size_t n, bool guarded) {
  if (error) return;
  if (guarded) writer_in_write.store(true);
  if (!guarded || !cutting_copy.load()) {
    for (size_t done = 0; done < n && !error;) {
      auto part = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
      int wrote = pc::dos::write(handle, bytes + done, part);
      if (wrote != static_cast<int>(part)) error = errno != 0 ? errno : EIO;
      done += part;
    }
  }
  if (guarded) writer_in_write.store(false);
}

void writer_loop() {
  std::unique_lock lock(writer.m);
  for (;;) {
    writer.wake.wait(lock, [] { return writer.finished < writer.queued || writer.closing; });
    if (writer.finished == writer.queued) return;
    copy_job job = writer.jobs[writer.finished % copy_writer::slots];
    lock.unlock();
    if (job.unmap) pc::dos::unmap(job.bytes, job.n);
    else write_now(writer.handle, writer.error, job.bytes, job.n, true);
    lock.lock();
    ++writer.finished;
    if (job.unmap) --writer.views;
    writer.done.notify_one();
  }
}

// Starts the writer for the copy at `handle`; without a thread the reader
// writes the copy itself.
void start_writer(int16_t handle) {
  writer.handle = handle;
  writer.queued = writer.finished = 0;
  writer.views = 0;
  writer.closing = false;
  writer.error = 0;
  cutting_copy.store(false);
  // The writer takes no signals, so a handler never runs in its write.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    writer.thread = std::thread(writer_loop);
    writer.running = true;
  } catch (const std::system_error&) {
    writer.running = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Hands a job over, waiting while all slots are taken; returns its number.
uint64_t hand_over(copy_job job) {
  std::unique_lock lock(writer.m);
  writer.done.wait(lock, [] { return writer.queued - writer.finished < copy_writer::slots; });
  writer.jobs[writer.queued % copy_writer::slots] = job;
  if (job.unmap) ++writer.views;
  writer.wake.notify_one();
  return ++writer.queued;
}

// Waits until the writer is done with job `number` and those before it.
void wait_for_job(uint64_t number) {
  std::unique_lock lock(writer.m);
  writer.done.wait(lock, [number] { return writer.finished >= number; });
}

// Ends the writer once every job is done; returns the first write failure.
int stop_writer() {
  if (!writer.running) return 0;
  {
    std::lock_guard lock(writer.m);
    writer.closing = true;
    writer.wake.notify_one();
  }
  writer.thread.join();
  writer.running = false;
  return writer.error;
}

// A view of the log the reader is done with: unmapped once the bytes taken
// from it are written. At most one such view waits besides the one read.
void release_view(const char* view, size_t len) {
  if (!writer.running) {
    pc::dos::unmap(view, len);
    return;
  }
  hand_over({view, len, true});
  std::unique_lock lock(writer.m);
  writer.done.wait(lock, [] { return writer.views <= 1; });
}

// Bytes for the copy, from where they lie.
void write_copy(reader& r, const char* bytes, size_t n) {
  if (writer.running) hand_over({bytes, n, false});
  else write_now(r.back, r.copy_error, bytes, n, false);
}

// Writes out what the copy buffer holds, and takes the next buffer once the
// writer is done with it.
void flush_copy(reader& r) {
  if (r.copied > 0 && r.back >= 0) {
    write_copy(r, r.buffer, r.copied);
    if (writer.running) {
      r.buffer_job[r.buffer_index] = writer.queued;
      r.buffer_index = (r.buffer_index + 1) % buffer_count;
      r.buffer = copy_buffers[r.buffer_index];
      wait_for_job(r.buffer_job[r.buffer_index]);
    }
  }
  r.copied = 0;
}

// Runs this long from a view are written from where they lie rather than
// gathered. Bytes elsewhere (the work buffer) change, so they are gathered.
constexpr size_t direct_write = copy_buffer_size / 4;

// Appends bytes to the copy, in order.
void copy_bytes(reader& r, const char* bytes, size_t n) {
  if (r.back < 0 || n == 0) return;
  bool stays = !writer.running || (bytes >= r.view && bytes + n <= r.view_end);
  if (n >= direct_write && stays) {
    flush_copy(r);
    write_copy(r, bytes, n);
    return;
  }
  while (n > 0) {
    if (r.copied == copy_buffer_size) flush_copy(r);
    size_t part = std::min<size_t>(n, copy_buffer_size - r.copied);
    std::memcpy(r.buffer + r.copied, bytes, part);
    r.copied += static_cast<unsigned>(part);
    bytes += part;
    n -= part;
  }
}

// Copies the bytes from the run's start up to `upto`.
void take_run(reader& r, const char* upto) {
  copy_bytes(r, r.run, static_cast<size_t>(upto - r.run));
  r.run = upto;
}

// Appends a line; its line feed becomes CR LF, as a text-mode write makes it.
void copy_line(reader& r, const char* text, int len) {
  if (r.back < 0) return;
  if (r.copied + line_max + 2 > copy_buffer_size) flush_copy(r);
  bool has_lf = len > 0 && text[len - 1] == '\n';
  int body = has_lf ? len - 1 : len;
  std::memcpy(r.buffer + r.copied, text, static_cast<size_t>(body));
  r.copied += static_cast<unsigned>(body);
  if (has_lf) {
    r.buffer[r.copied++] = '\r';
    r.buffer[r.copied++] = '\n';
  }
}

// Where this run's part of the copy begins, while a signal may still cut it
// off: a dup of the copy's handle, or -1.
volatile int undo_fd = -1;
volatile int64_t undo_size = 0;

// Opens the copy for appending and takes off a Ctrl-Z that ends it.
int16_t open_copy() {
  int16_t h = pc::dos::open(back_fl_name.c_str(), pc::dos::read_write | pc::dos::create | pc::dos::append, 0666);
  if (h < 0) {
    run_failed("cannot open " + back_fl_name, pc::dos::last_errno());
    return h;
  }
  int64_t end = pc::dos::seek(h, 0, SEEK_END);
  char last = 0;
  if (end > 0 && pc::dos::seek(h, end - 1, SEEK_SET) >= 0 && pc::dos::read(h, &last, 1) == 1 && last == ctrl_z)
    pc::dos::chsize(h, end - 1);
  return h;
}

// ------------------------------------------------------------ line kinds

// A has-warps line: updates a known sector's first warps, or warns.
void has_warps(reader& r, int number, const int* warp, int n) {
  sector** slot = find_sector(wrap16(number));
  if (slot == nullptr) {
    pc::con_printf("\r\n Warning: sector %d not found, while updating Warps. Continuing.\r\n", wrap16(number));
    if (unknown_count < unknown_shown) unknown_first[unknown_count] = wrap16(number);
    ++unknown_count;
    r.current = nullptr;
    return;
  }
  r.current = *slot;
  for (int i = 0; i < n; ++i) r.current->warps[i] = wrap16(warp[i]);
}

// "Sector ...": a has-warps line, or a header that makes its sector current.
void sector_line(reader& r, const char* line) {
  int number;
  word_buffer words[4];
  int n = log_format::plain_header(line, &number, words);
  if (n == 0) {
    int warp[6];
    if (int w = log_format::plain_has_warps(line, &number, warp)) {
      has_warps(r, number, warp, w);
      return;
    }
    char third[6], fourth[11];
    char unparened[line_max + 1];
    // Without "has" anywhere the third word cannot be it: spare the scan.
    n = std::strstr(line, "has") == nullptr
            ? 0
            : scan_line<log_format::compiled::has_warps>(log_format::unparen_warps(line, unparened), &number, third,
                                                         fourth, &warp[0], &warp[1], &warp[2], &warp[3], &warp[4],
                                                         &warp[5]);
    if (n >= 3 && std::strcmp(third, "has") == 0 && std::strcmp(fourth, "warps") == 0) {
      has_warps(r, number, warp, n - 3);
      return;
    }

    char colon[6];
    n = scan_line<log_format::compiled::header>(line, colon, &number, words[0], words[1], words[2], words[3]);
    if (n < 2 || std::strcmp(colon, ":") != 0) return;
  }

  int16_t key = wrap16(number);
  sector** slot = find_sector(key);
  if (slot == nullptr) slot = add_sector(key);
  r.trade.price = 0;
  if (slot == nullptr) {
    // The table is full: this sector and the lines that follow it are skipped.
    r.current = nullptr;
    count_skipped(key);
    return;
  }
  r.current = *slot;
  r.current->sector = key;

  char region[4 * sizeof(word_buffer) + 4];
  join_words(region, words, n - 2);
  if (char* stop = std::strchr(region, '.')) *stop = '\0';
  if (char* paren = std::strchr(region, '(')) *(paren == region ? paren : paren - 1) = '\0';
  store_text(r.current->region, region, region_max);
}

// "Ports ...": the current sector's port name and class (the number that
// begins the class word). A line that ends before the class word stores
// nothing.
void port_line(reader& r, const char* line) {
  if (r.current == nullptr) return;
  char name[port_name_max + 1];
  word_buffer class_word;
  if (log_format::plain_port(line, name, port_name_max, class_word) == 0 &&
      (std::strstr(line, "Class") == nullptr || std::strchr(line, ',') == nullptr ||
       log_format::port_fields(line, name, port_name_max, class_word) == 0))
    return;
  sector& rec = *r.current;
  store_text(rec.port_name, name, port_name_max);
  rec.class_ = static_cast<int8_t>(leading_number(class_word));
  if (rec.fuel_price == 0 && rec.class_ != 0) apply_class_signs(rec);
}

// "Planets ...": the current sector's planet.
void planet_line(reader& r, const char* line) {
  if (r.current == nullptr) return;
  word_buffer words[3];
  int n = log_format::plain_planet(line, words);
  if (n == 0) n = scan_line<log_format::compiled::planet>(line, words[0], words[1], words[2]);
  char planet[3 * sizeof(word_buffer) + 3];
  join_words(planet, words, n > 0 ? n : 0);
  store_text(r.current->planet, planet, planet_max);
}

// "Warps ...": the current sector's warps.
void warp_line(reader& r, const char* line) {
  if (r.current == nullptr) return;
  int warp[6];
  char unparened[line_max + 1];
  int n = log_format::plain_warps(line, warp);
  if (n == 0)
    n = scan_line<log_format::compiled::warps>(log_format::unparen_warps(line, unparened), &warp[0], &warp[1], &warp[2],
                                               &warp[3], &warp[4], &warp[5]);
  for (int i = 0; i < n; ++i) r.current->warps[i] = wrap16(warp[i]);
}

// The trade lines go to the trade state.
void on_direction(reader& r, const char* line) { direction_line(r.trade, line); }
void on_product(reader& r, const char* line) { product_line(r.trade, line); }
void on_units(reader& r, const char* line) { units_line(r.trade, line); }
void on_offer(reader& r, const char* line) { offer_line(r.trade, line); }
void on_credits(reader& r, const char* line) { credits_line(r.trade, line, r.current); }

struct line_kind {
  const char* prefix;
  size_t len;
  void (*handle)(reader&, const char*);
};

// The first prefix that begins a line decides its kind; order matters.
constexpr line_kind line_kinds[] = {
    {"Sector", 6, sector_line},   {"Ports", 5, port_line},  {"Planets", 7, planet_line},
    {"Warps", 5, warp_line},      {"We are", 6, on_direction}, {"How many", 8, on_product},
    {"Agreed", 6, on_units},      {"Your", 4, on_offer},    {"You have", 8, on_credits},
};

// ------------------------------------------------------------ reading

// Kinds whose prefixes share a first byte stand together in the table, so
// a line's candidates are one run of it.
constexpr bool kinds_grouped() {
  for (size_t i = 0; i < std::size(line_kinds); ++i)
    for (size_t j = i + 2; j < std::size(line_kinds); ++j)
      if (line_kinds[i].prefix[0] == line_kinds[j].prefix[0] && line_kinds[j - 1].prefix[0] != line_kinds[i].prefix[0])
        return false;
  return true;
}
static_assert(kinds_grouped());

// Each prefix as the eight bytes a line would begin with, little-endian, and
// the mask of its bytes.
constexpr auto prefix_words = [] {
  std::array<uint64_t, std::size(line_kinds)> w{};
  for (size_t k = 0; k < std::size(line_kinds); ++k)
    for (size_t i = 0; i < line_kinds[k].len && i < 8; ++i)
      w[k] |= uint64_t{static_cast<unsigned char>(line_kinds[k].prefix[i])} << (8 * i);
  return w;
}();
constexpr auto prefix_masks = [] {
  std::array<uint64_t, std::size(line_kinds)> m{};
  for (size_t k = 0; k < std::size(line_kinds); ++k)
    m[k] = line_kinds[k].len >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * line_kinds[k].len)) - 1;
  return m;
}();
static_assert(std::endian::native == std::endian::little);

// For each first byte, the first kind whose prefix begins with it, or -1.
constexpr std::array<int8_t, 256> first_kind = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int i = static_cast<int>(std::size(line_kinds)) - 1; i >= 0; --i)
    t[static_cast<unsigned char>(line_kinds[i].prefix[0])] = static_cast<int8_t>(i);
  return t;
}();

// Hands a line to the first kind whose prefix begins it, from kind `first`
// on: the first whose prefix has the line's first byte.
// `Terminated`: the line feed, if any, and a NUL follow the characters
// already, so the line is read where it lies.
template <bool Terminated>
[[gnu::noinline]] void interpret_from(reader& r, int first, const char* text, int len, bool has_lf) {
  for (size_t k = static_cast<size_t>(first); k < std::size(line_kinds) && line_kinds[k].prefix[0] == text[0]; ++k) {
    const line_kind& kind = line_kinds[k];
    // A prefix holds no line feed, so it must lie within the characters.
    if (kind.len > static_cast<size_t>(len)) continue;
    bool match;
    if (len >= 8) {
      // Eight bytes at once, and any longer prefix's rest after them.
      uint64_t head;
      std::memcpy(&head, text, 8);
      match = ((head ^ prefix_words[k]) & prefix_masks[k]) == 0 &&
              (kind.len <= 8 || std::memcmp(text + 8, kind.prefix + 8, kind.len - 8) == 0);
    } else {
      size_t i = 1;
      while (i < kind.len && text[i] == kind.prefix[i]) ++i;
      match = i == kind.len;
    }
    if (match) {
      if constexpr (Terminated) {
        kind.handle(r, text);
        return;
      }
      if (text != r.line) std::memcpy(r.line, text, static_cast<size_t>(len));
      if (has_lf) r.line[len++] = '\n';
      r.line[len] = '\0';
      kind.handle(r, r.line);
      return;
    }
  }
}

// Inside the computer's warp dump: a dump line stores its sector's warps
// and nothing else; any other line ends the dump and goes on as usual.
[[gnu::noinline]] bool dump_line(reader& r, const char* text, int len) {
  int16_t numbers[7];
  int n = read_dump_line(text, len, numbers);
  if (n == 0) {
    r.in_dump = false;
    return false;
  }
  if (!store_dump_line(numbers, n)) count_skipped(numbers[0]);
  return true;
}

// Hands a line to the first kind whose prefix begins it. `text` is the
// piece's characters, `len` of them, and a line feed when `has_lf`. Most
// lines begin no prefix: they cost a look-up and no call.
template <bool Terminated = false>
[[gnu::always_inline]] inline void interpret(reader& r, const char* text, int len, bool has_lf) {
  if (r.in_dump && dump_line(r, text, len)) return;
  int first = first_kind[static_cast<unsigned char>(text[0])];
  if (first >= 0) interpret_from<Terminated>(r, first, text, len, has_lf);
  else if (text[0] == ':') r.in_dump = is_dump_prompt(text, len);
}

// ------------------------------------------------------------ the interpreter's thread

// Lines are interpreted on a thread of their own while the next ones are
// cut and copied. The reader hands over, in order, the lines that can
// change anything (those a kind's prefix may begin, the dump prompt's and
// the dump's), each terminated, through a few batches in turn; a batch is
// filled again only once the interpreter is done with it. Without the
// thread the reader interprets each line itself.
constexpr unsigned batch_size = 64 * 1024;
constexpr int batch_count = 3;
char batches[batch_count][batch_size];

struct line_pipe {
  std::mutex m;
  std::condition_variable wake;  // for the interpreter: a batch, or the end
  std::condition_variable done;  // for the reader: a batch free again
  unsigned filled[batch_count] = {};  // bytes of each batch handed over; 0: free
  uint64_t handed = 0;  // batches handed over
  bool closing = false;
  std::thread thread;
  bool running = false;
  // The reader's side.
  int index = 0;         // the batch being filled
  unsigned used = 0;     // its bytes so far
  bool in_dump = false;  // as the interpreter has it once it has read the lines handed over
};

line_pipe handoff;

// A batch holds lines one after the other: the count of characters, whether
// a line feed follows them, the characters, the line feed if any, a NUL.
void interpreter_loop(reader* r) {
  std::unique_lock lock(handoff.m);
  for (uint64_t next = 0;; ++next) {
    handoff.wake.wait(lock, [next] { return handoff.handed > next || handoff.closing; });
    if (handoff.handed == next) return;
    int b = static_cast<int>(next % batch_count);
    unsigned n = handoff.filled[b];
    lock.unlock();
    for (unsigned at = 0; at < n;) {
      int len = static_cast<unsigned char>(batches[b][at]);
      bool has_lf = batches[b][at + 1] != 0;
      interpret<true>(*r, batches[b] + at + 2, len, has_lf);
      at += 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1;
    }
    lock.lock();
    handoff.filled[b] = 0;
    handoff.done.notify_one();
  }
}

void start_interpreter(reader& r) {
  handoff.running = false;
  handoff.handed = 0;
  handoff.closing = false;
  handoff.index = 0;
  handoff.used = 0;
  handoff.in_dump = false;
  for (unsigned& f : handoff.filled) f = 0;
  // On one processor the thread could only take turns with the reader.
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) return;
  // Signals go to the reader's thread, never to this one.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    handoff.thread = std::thread(interpreter_loop, &r);
    handoff.running = true;
  } catch (const std::system_error&) {
    handoff.running = false;
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Hands the batch being filled over and takes the next once it is free.
void hand_batch() {
  if (handoff.used == 0) return;
  std::unique_lock lock(handoff.m);
  handoff.filled[handoff.index] = handoff.used;
  ++handoff.handed;
  handoff.wake.notify_one();
  handoff.index = (handoff.index + 1) % batch_count;
  handoff.done.wait(lock, [] { return handoff.filled[handoff.index] == 0; });
  handoff.used = 0;
}

// Waits until every line handed over is interpreted.
void stop_interpreter() {
  if (!handoff.running) return;
  hand_batch();
  {
    std::lock_guard lock(handoff.m);
    handoff.closing = true;
    handoff.wake.notify_one();
  }
  handoff.thread.join();
  handoff.running = false;
}

// A line handed to the interpreter's thread, when it can change anything
// there: one in the dump, or one that begins as a kind or the dump prompt
// may. Kept out of line, so the reader's loop without the thread stays as
// lean as it was.
[[gnu::noinline]] void hand_line(const char* text, int len, bool has_lf) {
  // The interpreter's steps over the dump's state, with a cheaper look at a
  // dump line: its sector field ends in a digit in the fifth column, its
  // first warp field in the eleventh. Every dump line passes, so the dump
  // here lasts at least as long as the interpreter's; a line that passes
  // and is none costs the interpreter a look, and changes nothing.
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!handoff.in_dump || len < 11 || !digit(text[4]) || !digit(text[10])) {
    handoff.in_dump = false;
    if (first_kind[static_cast<unsigned char>(text[0])] < 0) {
      if (text[0] != ':') return;
      handoff.in_dump = is_dump_prompt(text, len);
    }
  }
  unsigned need = 2 + static_cast<unsigned>(len) + (has_lf ? 1 : 0) + 1;
  if (handoff.used + need > batch_size) hand_batch();
  char* o = batches[handoff.index] + handoff.used;
  o[0] = static_cast<char>(len);
  o[1] = has_lf;
  std::memcpy(o + 2, text, static_cast<size_t>(len));
  o += 2 + len;
  if (has_lf) *o++ = '\n';
  *o = '\0';
  handoff.used += need;
}

// A line for interpreting, as `interpret` takes it: handed to the
// interpreter's thread (`Handing`) or interpreted here.
template <bool Handing>
[[gnu::always_inline]] inline void take_line(reader& r, const char* text, int len, bool has_lf) {
  if constexpr (Handing) {
    auto first = static_cast<unsigned char>(text[0]);
    if (handoff.in_dump || first_kind[first] >= 0 || first == ':') hand_line(text, len, has_lf);
  } else {
    interpret(r, text, len, has_lf);
  }
}

// ------------------------------------------------------------ terminal control

// Terminal control goes before lines are cut: BEL bytes and escape
// sequences whole, and NUL bytes; a Ctrl-Z ends the input. A sequence that
// breaks off loses the bytes taken so far, and the byte that broke it off
// is read again as ordinary text (it may begin a new sequence).

// The bytes that tell the states apart.
enum byte_class : uint8_t {
  other, nul, bel, escape, line_end, inter_byte, param_byte, open_csi, open_osc, backslash, final_byte, stop,
  class_count
};

constexpr std::array<uint8_t, 256> byte_classes = [] {
  std::array<uint8_t, 256> t{};
  for (int b = 0x20; b <= 0x2F; ++b) t[b] = inter_byte;
  for (int b = 0x30; b <= 0x3F; ++b) t[b] = param_byte;
  for (int b = 0x40; b <= 0x7E; ++b) t[b] = final_byte;
  t['['] = open_csi;
  t[']'] = open_osc;
  t['\\'] = backslash;
  t[0] = nul;
  t[0x07] = bel;
  t[0x1B] = escape;
  t['\r'] = t['\n'] = line_end;
  t[static_cast<unsigned char>(ctrl_z)] = stop;
  return t;
}();

// What becomes of a byte: kept as text, dropped, read again in the next
// state (the sequence broke off there), or the end of the input.
enum class act : uint8_t { keep, drop, again, end };

struct transition {
  esc_state next;
  act what;
};

using transition_row = std::array<transition, class_count>;

constexpr auto transitions = [] {
  using enum esc_state;
  std::array<transition_row, 7> t{};
  // A row: `otherwise` for every byte but those the state takes apart. NULs
  // go in every state, as if never there; a Ctrl-Z ends the input.
  auto row = [&](esc_state s, transition otherwise) -> transition_row& {
    transition_row& r = t[static_cast<size_t>(s)];
    r.fill(otherwise);
    r[nul] = {s, act::drop};
    r[stop] = {s, act::end};
    return r;
  };
  // 0x30..0x7E: the byte that ends a sequence of two bytes or a CSI one.
  auto finals = [](transition_row& r, transition to) {
    for (byte_class c : {param_byte, open_csi, open_osc, backslash, final_byte}) r[c] = to;
  };
  transition_row& text_row = row(text, {text, act::keep});
  text_row[bel] = {text, act::drop};
  text_row[escape] = {esc, act::drop};

  transition_row& esc_row = row(esc, {text, act::again});
  finals(esc_row, {text, act::drop});
  esc_row[open_csi] = {csi_param, act::drop};
  esc_row[open_osc] = {osc, act::drop};
  esc_row[inter_byte] = {inter, act::drop};

  transition_row& param_row = row(csi_param, {text, act::again});
  finals(param_row, {text, act::drop});
  param_row[param_byte] = {csi_param, act::drop};
  param_row[inter_byte] = {csi_inter, act::drop};

  transition_row& csi_inter_row = row(csi_inter, {text, act::again});
  finals(csi_inter_row, {text, act::drop});
  csi_inter_row[param_byte] = {text, act::again};
  csi_inter_row[inter_byte] = {csi_inter, act::drop};

  transition_row& inter_row = row(inter, {text, act::again});
  finals(inter_row, {text, act::drop});
  inter_row[inter_byte] = {inter, act::drop};

  // An operating-system command runs to BEL or ESC \; a line end breaks it.
  transition_row& osc_row = row(osc, {osc, act::drop});
  osc_row[bel] = {text, act::drop};
  osc_row[escape] = {osc_esc, act::drop};
  osc_row[line_end] = {text, act::again};

  // Not ESC \: this ESC broke the string off and begins anew.
  transition_row& osc_esc_row = row(osc_esc, {esc, act::again});
  osc_esc_row[backslash] = {text, act::drop};
  return t;
}();

// The bytes that end a run of text.
using control_bytes = byte_scan::any_of<0x00, 0x07, 0x1B, static_cast<uint8_t>(ctrl_z)>;

// Copies the run of ordinary bytes at `in` to `out`, sixteen at a time. In
// place, a store of sixteen may only cover bytes already read.
[[gnu::always_inline]] inline void copy_text(const char*& in, const char* end, char*& out, bool in_place) {
  if (out == in) {
    // Nothing removed yet, so nothing to move.
    const char* stop = control_bytes::find(in, end);
    out += stop - in;
    in = stop;
    return;
  }
  for (;;) {
    if (end - in >= 16 && (!in_place || in - out >= 16)) {
      uint32_t found = control_bytes::mask16(reinterpret_cast<const uint8_t*>(in));
      char bytes[16];
      std::memcpy(bytes, in, 16);
      std::memcpy(out, bytes, 16);
      int k = found != 0 ? std::countr_zero(found) : 16;
      in += k;
      out += k;
      if (found != 0) return;
      continue;
    }
    if (in == end || control_bytes::holds(static_cast<uint8_t>(*in))) return;
    *out++ = *in++;
  }
}

// Whether the byte lies in lo..hi.
bool in_range(char c, int lo, int hi) {
  auto u = static_cast<unsigned char>(c);
  return u >= lo && u <= hi;
}

// How many parameter bytes (0x30..0x3F) begin [q, end). Colour codes carry
// one to five, so eight are measured at once, with no loop to guess the end of.
size_t csi_params(const char* q, const char* end) {
  if (std::endian::native == std::endian::little && end - q >= 8) {
    constexpr uint64_t highs = 0x8080808080808080ull, lows = 0x7F7F7F7F7F7F7F7Full;
    uint64_t w;
    std::memcpy(&w, q, 8);
    uint64_t y = (w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull;  // zero where a byte is 0x30..0x3F
    uint64_t outside = (((y & lows) + lows) | y) & highs;               // exact for every byte
    if (outside != 0) return static_cast<size_t>(std::countr_zero(outside) / 8);
  }
  const char* p = q;
  while (p < end && in_range(*p, 0x30, 0x3F)) ++p;
  return static_cast<size_t>(p - q);
}

// The usual sequence, a whole control sequence at `in` (ESC [ parameters
// intermediates final), all in [in, end): returns its end, or nullptr for
// anything else, which the transition table then takes byte by byte.
const char* whole_csi(const char* in, const char* end) {
  if (end - in < 3 || in[1] != '[') return nullptr;
  const char* q = in + 2;
  q += csi_params(q, end);
  while (q < end && in_range(*q, 0x20, 0x2F)) ++q;
  return q < end && in_range(*q, 0x40, 0x7E) ? q + 1 : nullptr;
}

// Filters [in, end) to `out`, which may be `in` itself; returns the end of
// what it wrote. The state carries over from one call to the next, since a
// sequence may run across.
char* filter_control(reader& r, const char* in, const char* end, char* out, bool in_place) {
  esc_state s = r.esc;
  while (in < end) {
    if (s == esc_state::text) {
      copy_text(in, end, out, in_place);
      if (in == end) break;
      if (*in == 0x1B) {
        if (const char* past = whole_csi(in, end)) {
          in = past;
          continue;
        }
      }
    }
    char c = *in;
    transition t = transitions[static_cast<size_t>(s)][byte_classes[static_cast<unsigned char>(c)]];
    s = t.next;
    if (t.what == act::again) continue;
    if (t.what == act::end) {
      r.ended = true;
      r.ctrl_z_seen = in;
      break;
    }
    if (t.what == act::keep) *out++ = c;
    ++in;
  }
  r.esc = s;
  return out;
}

// How a piece ends in the work buffer.
enum class piece_end : uint8_t { none, lf, cr_lf };

// Kept out of line: few pieces need it.
[[gnu::noinline]] void take_edited_piece(reader& r, const char* text, int len, piece_end end);

// One piece: at most 255 characters at `text`, then its line end, if any.
// The copy takes the bytes as they lie, with CR LF for the line end, unless
// backspace editing changes them; only then is the piece copied out first.

template <bool Handing>
[[gnu::always_inline]] inline void take_piece(reader& r, const char* text, int len, piece_end end, bool edited) {
  if (!edited) {
    if (end == piece_end::lf) {
      take_run(r, text + len);
      copy_bytes(r, "\r", 1);  // the run goes on with the line feed
    }
    take_line<Handing>(r, text, len, end != piece_end::none);
    return;
  }
  take_edited_piece(r, text, len, end);
}

// A piece that backspace editing changes is copied out and edited first.
void take_edited_piece(reader& r, const char* text, int len, piece_end end) {
  take_run(r, text);
  r.run = text + len + (end == piece_end::none ? 0 : end == piece_end::lf ? 1 : 2);
  std::memcpy(r.line, text, static_cast<size_t>(len));
  if (end != piece_end::none) r.line[len++] = '\n';
  r.line[len] = '\0';
  remove_backspace(r.line);
  len = static_cast<int>(std::strlen(r.line));
  copy_line(r, r.line, len);
  bool has_lf = len > 0 && r.line[len - 1] == '\n';
  if (len == 0) return;
  if (handoff.running) take_line<true>(r, r.line, has_lf ? len - 1 : len, has_lf);
  else take_line<false>(r, r.line, has_lf ? len - 1 : len, has_lf);
}

// The first line feed in [p, end), or nullptr.
const char* find_lf(const char* p, const char* end) {
  const char* lf = byte_scan::any_of<'\n'>::find_short(p, end);
  return lf == end ? nullptr : lf;
}

// Cuts text into pieces: CR LF or a lone LF ends a line, a lone CR is an
// ordinary character, and a line longer than 255 characters is read in
// pieces of 255. Returns where an unfinished piece begins, which waits for
// the next block; at the end of the input (`last`) nothing waits.
template <bool Handing>
const char* cut_lines(reader& r, const char* p, const char* end, bool last) {
  const char* bs = nullptr;  // the next backspace at or after p, or end
  auto edited = [&](const char* from, const char* to) {
    if (bs == nullptr || bs < from) {
      bs = static_cast<const char*>(std::memchr(from, '\b', static_cast<size_t>(end - from)));
      if (bs == nullptr) bs = end;
    }
    return bs < to;
  };
  while (p < end) {
    const char* lf = find_lf(p, end);
    if (lf == nullptr) {
      // No line end yet. A CR at the very end may be the CR of CR LF, so it
      // cannot complete a piece before the next byte is known.
      while (end - p > line_max || (end - p == line_max && (last || end[-1] != '\r'))) {
        take_piece<Handing>(r, p, line_max, piece_end::none, edited(p, p + line_max));
        p += line_max;
      }
      if (last && p < end) {
        take_piece<Handing>(r, p, static_cast<int>(end - p), piece_end::none, edited(p, end));
        p = end;
      }
      return p;
    }
    bool cr = lf > p && lf[-1] == '\r';
    const char* body_end = cr ? lf - 1 : lf;
    while (body_end - p >= line_max) {
      take_piece<Handing>(r, p, line_max, piece_end::none, edited(p, p + line_max));
      p += line_max;
    }
    take_piece<Handing>(r, p, static_cast<int>(body_end - p), cr ? piece_end::cr_lf : piece_end::lf, edited(p, body_end));
    p = lf + 1;
  }
  return p;
}

// The same, with the lines handed to the interpreter's thread where it runs.
const char* cut_pieces(reader& r, const char* p, const char* end, bool last) {
  return handoff.running ? cut_lines<true>(r, p, end, last) : cut_lines<false>(r, p, end, last);
}

// Where the Ctrl-Z that ended the input lies in the log, once the filter of
// the `n` bytes at `block`, which begin at log offset `offset`, met it.
void note_ctrl_z(reader& r, const char* block, int64_t offset, size_t n) {
  if (!r.ended || r.ctrl_z_seen == nullptr || r.ctrl_z_at >= 0) return;
  size_t at = static_cast<size_t>(r.ctrl_z_seen - block);
  r.ctrl_z_at = offset + static_cast<int64_t>(at);
  r.after_ctrl_z = n - at - 1;
}

// One block cleaned of terminal control, in place; returns its new length.
unsigned clean_block(reader& r, char* block, unsigned n) {
  return static_cast<unsigned>(filter_control(r, block, block + n, block, true) - block);
}

// The log through read calls, a block at a time: pipes, and files that
// cannot be mapped. `waiting` bytes of an unfinished piece stand at the front
// of `work`, and `have` bytes just read behind them (-1: none read yet);
// `total` bytes of the log were taken before those; `limit` is where to stop
// (-1: at the end of the input).
void read_blocks(reader& r, int16_t input, unsigned waiting, int have, int64_t total, int64_t limit) {
  for (int n = have;;) {
    if (n < 0) {
      unsigned want = block_size;
      if (limit >= 0) {
        if (total >= limit) break;
        want = static_cast<unsigned>(std::min<int64_t>(limit - total, block_size));
      }
      n = pc::dos::read(input, work + waiting, want);
      if (n < 0) r.read_error = pc::dos::last_errno();
    }
    if (n <= 0) break;
    const char* end = work + waiting + clean_block(r, work + waiting, static_cast<unsigned>(n));
    note_ctrl_z(r, work + waiting, total, static_cast<unsigned>(n));
    total += n;
    r.run = work;
    const char* rest = cut_pieces(r, work, end, r.ended);
    take_run(r, rest);
    waiting = static_cast<unsigned>(end - rest);
    std::memmove(work, rest, waiting);
    if (r.ended) break;
    n = -1;
  }
  r.run = work;
  take_run(r, cut_pieces(r, work, work + waiting, true));
}

// Views of this many bytes slide over a mapped log.
constexpr int64_t window_size = 1024 * 1024;
static_assert(window_size % pc::dos::map_alignment == 0);

// The log through views of `window_size` bytes, one after the other. Where
// the text holds no terminal control, lines are cut where they lie and the
// copy is written straight from the view; elsewhere the filter copies a
// block into `work`, up to a line feed where it can, so that the text after
// it can go the direct way again. Returns false when the first view cannot
// be made. `size`: the log's bytes.
bool read_mapped(reader& r, int16_t input, int64_t size, const std::function<void()>& after_mapped) {
  size_t len = static_cast<size_t>(std::min(size, window_size));
  const char* view = pc::dos::map(input, 0, len);
  if (view == nullptr) return false;
  if (after_mapped) after_mapped();
  r.view = view;
  r.view_end = view + len;
  int64_t base = 0;       // the view's offset in the log
  int64_t pos = 0;        // the next byte to take
  unsigned waiting = 0;   // bytes of an unfinished piece at the front of work
  for (;;) {
    const char* p = view + (pos - base);
    const char* view_end = view + len;
    bool last = base + static_cast<int64_t>(len) == size;
    if (waiting == 0 && r.esc == esc_state::text) {
      const char* control = control_bytes::find(p, view_end);
      if (control > p) {
        r.run = p;
        const char* rest = cut_pieces(r, p, control, last && control == view_end);
        take_run(r, rest);
        pos += rest - p;
        p = rest;
        if (control == view_end) {
          // An unfinished piece holds no control: it waits in work as it is.
          waiting = static_cast<unsigned>(view_end - rest);
          std::memcpy(work, rest, waiting);
          pos += waiting;
          p = view_end;
        }
      }
    }
    if (p < view_end) {
      size_t n = std::min<size_t>(block_size, static_cast<size_t>(view_end - p));
      if (!(last && p + n == view_end))
        if (const void* lf = memrchr(p, '\n', n)) n = static_cast<size_t>(static_cast<const char*>(lf) + 1 - p);
      char* end = filter_control(r, p, p + n, work + waiting, false);
      note_ctrl_z(r, p, pos, n);
      pos += static_cast<int64_t>(n);
      bool done = r.ended || (last && p + n == view_end);
      r.run = work;
      const char* rest = cut_pieces(r, work, end, done);
      take_run(r, rest);
      waiting = static_cast<unsigned>(end - rest);
      std::memmove(work, rest, waiting);
      if (done) break;
    }
    if (pos < base + static_cast<int64_t>(len)) continue;
    if (last) break;
    release_view(view, len);
    view = r.view = r.view_end = nullptr;
    base = pos;
    // A log cut short meanwhile ends where it now ends: a view must not
    // reach past the file.
    size = std::min(size, pc::dos::mappable_size(input));
    if (size <= base) break;
    len = static_cast<size_t>(std::min(size - base, window_size));
    view = pc::dos::map(input, base, len);
    r.view = view;
    r.view_end = view ? view + len : nullptr;
    if (view == nullptr) {
      // The rest by read calls, from where the views ended.
      if (pc::dos::seek(input, base, SEEK_SET) == base) read_blocks(r, input, waiting, -1, base, size);
      return true;
    }
  }
  release_view(view, len);
  r.view = r.view_end = nullptr;
  r.run = work;
  take_run(r, cut_pieces(r, work, work + waiting, true));
  return true;
}

// Opens the processed copy, and keeps where this run's part of it begins
// for a signal that ends the run before the save.
void start_copy(reader& r) {
  r.back = open_copy();
  if (r.back < 0) return;
  forget_copy_undo();
  undo_size = pc::dos::seek(r.back, 0, SEEK_END);
  undo_fd = undo_size >= 0 ? ::fcntl(r.back, F_DUPFD_CLOEXEC, 0) : -1;
  start_writer(r.back);
}

// The note on a Ctrl-Z that ended the reading while bytes followed it.
void tell_ctrl_z(const reader& r, int64_t size) {
  if (r.ctrl_z_at < 0) return;
  int64_t rest = size >= 0 ? size - r.ctrl_z_at - 1 : r.after_ctrl_z;
  if (rest <= 0) return;
  tell_user("talvore: " + in_fl_name + " has a Ctrl-Z (end of text) at byte offset " +
            std::to_string(r.ctrl_z_at) + "; reading stopped there, and the " +
            std::to_string(rest) + (size >= 0 ? "" : " or more") + " byte(s) after it were not read");
}

// The note about has-warps lines that named sectors not in the table (their
// count and the first few numbers), or "".
std::string unknown_sectors_note() {
  if (unknown_count == 0) return "";
  std::string list;
  for (int i = 0; i < std::min(unknown_count, unknown_shown); ++i)
    list += (i ? ", " : "") + std::to_string(unknown_first[i]);
  if (unknown_count > unknown_shown) list += ", ...";
  return "talvore: " + std::to_string(unknown_count) +
         " has-warps line(s) named sectors not seen yet, whose warps were skipped: " + list;
}

// The note about new sectors the full table could not take, or "".
std::string skipped_sectors_note() {
  if (skipped == 0) return "";
  char text[160];
  std::snprintf(text, sizeof text, "talvore: %d new sector(s) skipped: the sector table is full (%d records)",
                skipped, static_cast<int>(max_sectors));
  return text;
}

}  // namespace

void process_log(const std::function<void()>& after_mapped) {
  skipped = 0;
  skipped_numbers.reset();
  unknown_count = 0;

  int16_t input = pc::dos::open(in_fl_name.c_str(), pc::dos::read_only);
  if (input < 0) {
    run_failed("cannot open " + in_fl_name, pc::dos::last_errno());
    return;
  }
  static reader r;
  r = reader{};
  int64_t size = pc::dos::mappable_size(input);
  if (size > 0) {
    start_copy(r);
    start_interpreter(r);
    // Read no further than the log reaches now: when the log is the
    // processed copy itself, the lines appended to it must not be read
    // again. (Opening the copy may have taken a Ctrl-Z off its end.)
    size = pc::dos::mappable_size(input);
    // A log cut short while its mapping is read ends the run (SIGBUS) as a
    // signal does: nothing changed, and this said.
    static std::string cut_short;
    cut_short = "talvore: " + in_fl_name + " was cut short while it was read; the database and " +
                back_fl_name + " are as they were\n";
    pc::set_signal_note(SIGBUS, cut_short.c_str());
    bool mapped = size > 0 && read_mapped(r, input, size, after_mapped);
    pc::set_signal_note(SIGBUS, nullptr);
    if (!mapped) read_blocks(r, input, 0, -1, 0, size);
  } else {
    // A log that cannot be read (a directory, say) counts as one that
    // cannot be opened: the processed copy is not touched.
    int n = pc::dos::read(input, work, block_size);
    if (n < 0) {
      run_failed("cannot read " + in_fl_name, pc::dos::last_errno());
      pc::dos::close(input);
      return;
    }
    start_copy(r);
    start_interpreter(r);
    read_blocks(r, input, 0, n, 0, pc::dos::mappable_size(input));  // a pipe has no size: no limit
    size = pc::dos::mappable_size(input);
  }
  stop_interpreter();
  flush_copy(r);
  if (int error = stop_writer(); error && !r.copy_error) r.copy_error = error;
  if (r.back >= 0 && pc::dos::close(r.back) != 0 && !r.copy_error) r.copy_error = pc::dos::last_errno();
  pc::dos::close(input);
  if (r.read_error) run_failed("cannot read " + in_fl_name + " to its end", r.read_error);
  if (r.copy_error) run_failed("cannot write " + back_fl_name + "; it holds only a part of this log", r.copy_error);
  tell_ctrl_z(r, size);
  for (const std::string& note : {skipped_sectors_note(), unknown_sectors_note()})
    if (!note.empty()) tell_user(note);
}

void undo_copy_in_signal() {
  // A write the writer has begun goes first; it starts no other.
  cutting_copy.store(true);
  while (writer_in_write.load()) {
    timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  if (undo_fd >= 0) ::ftruncate(undo_fd, static_cast<off_t>(undo_size));
}

void forget_copy_undo() {
  int fd = undo_fd;
  undo_fd = -1;
  if (fd >= 0) ::close(fd);
}

int log_unreadable() {
  struct stat st{};
  if (::stat(in_fl_name.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return 0;
  int16_t input = pc::dos::open(in_fl_name.c_str(), pc::dos::read_only);
  if (input < 0) return pc::dos::last_errno();
  pc::dos::close(input);
  return 0;
}

