// Where the library itself was loaded from.
#pragma once

#include <string>

namespace vek::platform {

// Full path of the shared object (or executable, when linked statically) that
// holds the library's code, from dladdr; empty when it cannot be found.
std::string library_path();

}  // namespace vek::platform
