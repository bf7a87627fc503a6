// Internal: the error dump file and the two settings that steer it. The settings
// manager owns "Kernel.DumpError" and "Kernel.DumpErrorFile"; it hands the
// recorder a table of readers once its static settings exist. Until then, and for
// a null entry, the settings' defaults answer: the dump is off, and its file is
// "VekErr.log" in the system temporary folder.
#pragma once

#include <cstddef>

namespace vek {

struct ErrorDumpSettings {
  // "Kernel.DumpError": true while every recorded code goes to the dump file.
  // Read on every recorded code, so it must be cheap and take no lock.
  bool (*dump_error)() noexcept;
  // "Kernel.DumpErrorFile": copies the value into out (capacity units, always
  // terminated) and returns the value's whole length in units, which is
  // capacity or more when it did not fit.
  size_t (*dump_error_file)(char16_t* out, size_t capacity) noexcept;
};

// Installs the readers (null: the defaults again). The table must outlive its use.
void set_error_dump_settings(const ErrorDumpSettings* settings) noexcept;

// The current value of "Kernel.DumpError".
bool error_dump_on() noexcept;

// Appends one finished line to the error dump file: the value of
// "Kernel.DumpErrorFile" when it is not the default name, else "VekErr.log" in
// the system temporary folder. A name of 1024 units or more, or a file that
// cannot be opened as the user's own regular file, skips the line.
void dump_error_line(const char* line, size_t size) noexcept;

}  // namespace vek
