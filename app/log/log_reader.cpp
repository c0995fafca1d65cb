// The log reader: one pass over the log, its stages joined in order. The
// source cleans the bytes of terminal control, the cutter cuts pieces of at
// most 255 characters, the copy takes each piece (as it lies, unless
// backspace editing changed it) and the builder applies what the pieces
// show to the table, on the interpreter's thread where there is one.
#include "log/log_reader.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>

#include "core/run_state.h"
#include "log/line_cutter.h"
#include "log/line_pipe.h"
#include "log/log_source.h"
#include "log/map_builder.h"
#include "log/processed_copy.h"
#include "pc.h"

// Everything one reading works with; the caller owns it.
class log_reader final : text_consumer {
 public:
  explicit log_reader(const log_reader_options& options)
      : options_(options), source_(*this, options.log_mapped, options.filtering) {
    builder_.name_log(options.log_name);
  }
  bool run();

  // The parts of a log_parts reading.
  void read_part(const char* raw, size_t n) {
    while (n > 0 && !source_.ended()) {
      size_t part = std::min<size_t>(n, log_source::block_size);
      source_.feed(raw, part);
      raw += part;
      n -= part;
    }
  }
  void end_part() {
    source_.end_part();
    builder_.settle();
  }

 private:
  // The cutter's pieces go to the copy and then to the builder, directly
  // or (`Handing`) through the interpreter's thread.
  template <bool Handing>
  struct piece_sink {
    log_reader& r;

    // `at`: where the piece lies in the text being cut.
    [[gnu::always_inline]] void deliver(const char* text, int len, bool has_lf, const char* at) {
      r.lines_.template take<Handing>(text, len, has_lf, at);
    }
    // The copy takes the bytes as they lie, with CR LF for the line end.
    [[gnu::always_inline]] void piece(const char* text, int len, piece_end end) {
      if (end == piece_end::lf) r.copy_.cr_before(text + len);
      deliver(text, len, end != piece_end::none, text);
    }
    // Kept out of line: few pieces need it.
    [[gnu::noinline]] void edited(const char* from, const char* past, const char* line, int len) {
      r.copy_.take_run(from);
      r.copy_.start_run(past);
      r.copy_.line(line, len);
      if (len == 0) return;
      bool has_lf = line[len - 1] == '\n';
      deliver(line, has_lf ? len - 1 : len, has_lf, from);
    }
  };

  const char* take(const char* p, const char* end, bool last) override {
    copy_.start_run(p);
    lines_.origin(p, text_taken_);
    const char* rest;
    if (lines_.running()) {
      piece_sink<true> sink{*this};
      rest = cutter_.cut(p, end, last, sink);
    } else {
      piece_sink<false> sink{*this};
      rest = cutter_.cut(p, end, last, sink);
    }
    copy_.take_run(rest);
    text_taken_ += rest - p;
    return rest;
  }
  void viewing(const char* view, const char* end) override { copy_.viewing(view, end); }
  void release(const char* view, size_t len) override { copy_.release_view(view, len); }

  // False when the copy cannot be taken: then the log is not read, so that
  // the database and the copy stay as they were, together.
  bool start() {
    if (!copy_.open(options_.copy_name, options_.note, told())) return false;
    lines_.start();
    return true;
  }
  told_lines& told() const { return *options_.told; }
  void tell_ctrl_z_note(int64_t size) const;
  void tell_line_notes(int64_t size) const;
  void note_end(int16_t input, int64_t size);

  friend class log_parts;

  log_reader_options options_;
  processed_copy copy_;
  line_cutter cutter_{options_.cutting};
  map_builder builder_{*options_.table};
  line_pipe lines_{builder_};
  log_source source_;
  int64_t text_taken_ = 0;  // the log's text cut so far, terminal control taken out
};

// The note on a Ctrl-Z that ended the reading while bytes followed it.
void log_reader::tell_ctrl_z_note(int64_t size) const {
  int64_t at = source_.ctrl_z_at();
  if (at < 0) return;
  int64_t rest = size >= 0 ? size - at - 1 : static_cast<int64_t>(source_.after_ctrl_z());
  if (rest > 0) tell_ctrl_z(told(), options_.log_name, at, rest, size < 0);
}

// The notes on the warp dumps, and on a log whose lines end in CR alone.
void log_reader::tell_line_notes(int64_t size) const {
  // Offsets in the text are the log's own where nothing was taken out of it.
  int64_t read = source_.ctrl_z_at() >= 0 ? source_.ctrl_z_at() : size;
  tell_dump_note(told(), options_.log_name, lines_.tally(), size > 0 && text_taken_ == read);
  if (!cutter_.saw_lf() && cutter_.saw_cr() && !builder_.read_any())
    told().tell("talvore: " + options_.log_name +
              " has CR line ends and no LF, so no line of any kind was read from it; lines end in LF or CR LF "
              "(tr '\\r' '\\n' turns CR into LF)");
}

bool log_reader::run() {
  const std::string& log_name = options_.log_name;
  int16_t input = pc::dos::open(log_name.c_str(), pc::dos::read_only);
  if (input < 0) {
    told().failed("cannot open " + log_name, pc::dos::last_errno());
    return false;
  }
  int64_t size = pc::dos::mappable_size(input);
  if (size > 0) {
    if (!start()) {
      pc::dos::close(input);
      return false;
    }
    // Read no further than the log reaches now: when the log is the
    // processed copy itself, the lines appended to it must not be read
    // again. (Opening the copy may have taken a Ctrl-Z off its end.)
    size = pc::dos::mappable_size(input);
    // A log cut short while its mapping is read ends the run (SIGBUS) as a
    // signal does: nothing changed, and this said. The note must outlive the run.
    static std::string cut_short;
    cut_short = "talvore: " + log_name + " was cut short while it was read; the database and " +
                options_.copy_name + " are as they were\n";
    pc::set_signal_note(SIGBUS, cut_short.c_str());
    bool mapped = size > 0 && source_.read_mapped(input, size);
    pc::set_signal_note(SIGBUS, nullptr);
    if (!mapped) source_.read_blocks(input, -1, 0, size);
  } else {
    // A log that cannot be read (a directory, say) counts as one that
    // cannot be opened: the processed copy is not touched.
    int n = source_.read_first(input);
    if (n < 0) {
      told().failed("cannot read " + log_name, pc::dos::last_errno());
      pc::dos::close(input);
      return false;
    }
    if (!start()) {
      pc::dos::close(input);
      return false;
    }
    source_.read_blocks(input, n, 0, pc::dos::mappable_size(input));  // a pipe has no size: no limit
    size = pc::dos::mappable_size(input);
  }
  lines_.stop();
  failure copy_error = copy_.finish();
  if (options_.end) note_end(input, size);
  pc::dos::close(input);
  if (source_.read_error()) told().failed("cannot read " + log_name + " to its end", source_.read_error());
  // A copy with only a part of the log would not agree with the database:
  // it is cut back, and nothing is saved.
  if (copy_error) {
    bool cut = undo_copy();
    told().failed("cannot write " + options_.copy_name + " (" + copy_error.message() + "); " +
               (cut ? "the database and " + options_.copy_name + " are as they were"
                    : "the database is as it was, but " + options_.copy_name + " could not be cut back and holds a part of this log"));
  }
  tell_ctrl_z_note(size);
  builder_.finish();
  builder_.tell_notes(told());
  if (options_.facts) *options_.facts = builder_.take_facts();
  if (options_.end) {
    options_.end->state.in_dump = lines_.in_dump();
    options_.end->state.memory = builder_.memory();
  }
  tell_line_notes(size);
  return !copy_error;
}

// The log's head and whether its bytes read end a line, read again from the log.
void log_reader::note_end(int16_t input, int64_t size) {
  reading_end& end = *options_.end;
  end = {};
  end.size = size;
  char head[4096];
  int64_t want = size < static_cast<int64_t>(sizeof head) ? size : static_cast<int64_t>(sizeof head);
  if (want > 0 && pc::dos::seek(input, 0, SEEK_SET) == 0 && pc::dos::read(input, head, static_cast<unsigned>(want)) == want)
    end.head.assign(head, static_cast<size_t>(want));
  char last = 0;
  end.at_line_end = size > 0 && source_.ctrl_z_at() < 0 && pc::dos::seek(input, size - 1, SEEK_SET) == size - 1 &&
                    pc::dos::read(input, &last, 1) == 1 && last == '\n' &&
                    end.head.size() == static_cast<size_t>(want);
}

bool process_log(const log_reader_options& options) {
  // One allocation for the reading's fixed buffers, whatever the log's size.
  auto reader = std::make_unique<log_reader>(options);
  return reader->run();
}



log_parts::log_parts(const std::string& log_name, sector_table& table, int16_t copy_fd, told_lines& told) {
  log_reader_options o;
  o.log_name = log_name;
  o.table = &table;
  o.told = &told;
  reader_ = std::make_unique<log_reader>(o);
  reader_->copy_.open_spool(copy_fd);
  // The lines are applied as they are read: each part is small, and a save
  // comes between parts.
  reader_->builder_.warn_on_console(false);
}

log_parts::~log_parts() = default;

void log_parts::read_more(const char* raw, size_t n) { reader_->read_part(raw, n); }
void log_parts::end_part() { reader_->end_part(); }
bool log_parts::clean() const { return reader_->source_.clean(); }
bool log_parts::ended() const { return reader_->source_.ended(); }
int64_t log_parts::ctrl_z_at() const { return reader_->source_.ctrl_z_at(); }
map_builder& log_parts::builder() { return reader_->builder_; }
line_pipe& log_parts::lines() { return reader_->lines_; }
int log_parts::flush_copy() { return reader_->copy_.flush(); }
void log_parts::starts_at(int64_t offset) { reader_->text_taken_ = offset; }
void log_parts::tell_notes(told_lines& told) const {
  reader_->builder_.tell_notes(told);
  tell_dump_note(told, reader_->options_.log_name, reader_->lines_.tally(), false);
}

failure log_unreadable(const std::string& log_name) {
  struct stat st{};
  if (::stat(log_name.c_str(), &st) != 0) return failure::of_file(errno, log_name);
  if (S_ISDIR(st.st_mode)) return failure::of_file(EISDIR, log_name);
  if (!S_ISREG(st.st_mode)) return {};
  int16_t input = pc::dos::open(log_name.c_str(), pc::dos::read_only);
  if (input < 0) return failure::of_file(pc::dos::last_errno(), log_name);
  pc::dos::close(input);
  return {};
}
