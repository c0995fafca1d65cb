// The usage text of `talvore` alone, which --help also begins with.
#pragma once

// The whole text, DOS line ends included.
const char* usage_text();
