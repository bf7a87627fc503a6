// Internal: passes one static text to the invalid-parameter callback, if any.
#pragma once

namespace vek {

// Calls the installed invalid-parameter callback with text on the calling
// thread; does nothing when no callback is installed.
void report(const char* text) noexcept;

}  // namespace vek
