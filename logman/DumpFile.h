// Where dump files go and what they are called: the library's folder, the dump
// definition's name, the time of day and a suffix for the kind of dump.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "VekCom.h"
#include "platform/PrivateFile.h"

namespace vek::log {

// The folder, the clock and the file write of dump files as a small table, so
// that tests can point dumps into their own folder, fix the time and make a
// write fail.
struct DumpCalls {
  // The folder dump files go to, ending in '/'; empty when it is unknown.
  std::string (*folder)();
  // The local time of day now; false when it cannot be read.
  bool (*local_time)(struct tm* out) noexcept;
  platform::PrivateWrite (*write)(const char* path, const void* data, size_t size) noexcept;
};

// The table in use. Tests replace entries while no other thread dumps and put
// the defaults back (default_dump_calls()) before they end.
DumpCalls& dump_calls() noexcept;
const DumpCalls& default_dump_calls() noexcept;

// True when name may become part of a dump file name: it must not reach outside
// the dump folder, so it holds no separator ('/' or '\') and no "..".
bool DumpNameIsSafe(std::string_view name) noexcept;

// "<folder><name>_<hhmmss><suffix>.dat" for the local time now (UTF-8).
std::string DumpFileName(std::string_view folder, std::string_view name, std::string_view suffix);

// Writes bytes to the dump file of name and suffix, replacing one of the same
// second. S_OK when written, and also when the file cannot be created (the
// caller of a dump is not told); E_FAIL for a name that is not safe, or a file
// written short.
HRESULT WriteDumpFile(std::string_view name, std::string_view suffix, std::string_view bytes);

}  // namespace vek::log
