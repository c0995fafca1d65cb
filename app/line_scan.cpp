// The scanner for formats known only when the program runs.
#include "line_scan.h"

namespace line_scan {

int scan(const char* text, const format& f, const target* targets, int count) {
  detail::cursor c{reinterpret_cast<const unsigned char*>(text)};
  int result = 0;
  int next = 0;  // the next target
  for (int i = 0; i < f.count; ++i) {
    const step& s = f.steps[i];
    bool stores = !s.suppress && (s.kind == 's' || s.kind == 'd' || s.kind == 'l');
    const target* out = stores && next < count ? &targets[next] : nullptr;
    if (stores) ++next;
    if (!detail::apply(s, c, out, result)) return result;
  }
  return c.stored;
}

}  // namespace line_scan
