// The real terminal, through ncursesw.
#include "presenter.h"

namespace pc::detail {

const presenter* terminal_presenter() { return nullptr; }

}  // namespace pc::detail
