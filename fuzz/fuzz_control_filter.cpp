// Arbitrary bytes through the terminal-control filter by each of its kernels
// this processor runs (the table, 64-byte blocks by AVX2 or AVX-512): every way
// gives the table's text, Ctrl-Z and open sequence, whole or in calls, in
// place or into a buffer it writes nothing beyond. The first byte says
// whether in place; the second the size of the calls (0: one call) and the
// third how far the first call is moved, so that the bytes fall on every
// place of a block.
#include <cstring>
#include <string>
#include <vector>

#include "log/control_filter.h"
#include "support.h"

using fuzz::check;

namespace {

using path = control_filter::path;

struct result {
  std::string text;
  long ctrl_z_at = -1;
  bool in_text = true;
  bool operator==(const result&) const = default;
};

result run(path p, const std::string& in, size_t first, size_t step, bool in_place) {
  constexpr size_t margin = 80;
  control_filter f(p);
  std::string bytes = in;
  result r;
  for (size_t at = 0; at < in.size() && !f.ended();) {
    size_t n = step == 0 ? in.size() - at : std::min(at == 0 && first > 0 ? first : step, in.size() - at);
    const char* from = bytes.data() + at;
    if (in_place) {
      char* to = bytes.data() + at;
      char* end = f.filter(from, from + n, to, true);
      r.text.append(to, end);
    } else {
      std::string buffer(n + margin, '\xEE');
      char* end = f.filter(from, from + n, buffer.data(), false);
      check(buffer.compare(n, margin, std::string(margin, '\xEE')) == 0, "the filter wrote past its room");
      r.text.append(buffer.data(), end);
    }
    at += n;
  }
  if (f.ended()) r.ctrl_z_at = f.ctrl_z_seen() - bytes.data();
  r.in_text = f.in_text();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  bool in_place = data[0] & 1;
  size_t step = data[1];
  size_t first = data[2] % 64;
  std::string in(reinterpret_cast<const char*>(data + 3), size - 3);

  const result whole = run(path::scalar, in, 0, 0, false);
  check(run(path::scalar, in, first, step, in_place) == whole, "the table's text depends on where calls end");
  for (const control_filter::kernel& k : control_filter::kernels().subspan(1)) {
    if (!cpu::runs(k.needs)) continue;
    check(run(k.way, in, 0, 0, in_place) == whole, "a block way differs from the table in one call");
    check(run(k.way, in, first, step, in_place) == whole, "a block way differs from the table in calls");
  }
  return 0;
}
