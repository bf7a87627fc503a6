// Whether a stream is a console, for the library's console-aware writers.
// Windows tells a console by its handle's file type and writes UTF-16 to it; here
// a stream is a console when its descriptor is a terminal, which takes UTF-8 as
// it is. A stream without a descriptor is not a console (none is created for it).
#pragma once

#include <cstdio>

namespace vek::platform {

// True when f has a file descriptor and that descriptor is a terminal.
bool is_console(FILE* f) noexcept;

}  // namespace vek::platform
