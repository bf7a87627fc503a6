// The error dump file: one appended line per recorded code while the setting
// "Kernel.DumpError" is on.
#include "runtime/RmErrDump.h"

#include <atomic>
#include <new>
#include <string>

#include "Engine/Include/RmFolders.h"
#include "platform/AppendFile.h"
#include "platform/FileName.h"

namespace vek {
namespace {

constexpr char16_t kDefaultName[] = u"VekErr.log";
constexpr size_t kNameUnits = 1024;  // the longest dump-file name, terminator included

std::atomic<const ErrorDumpSettings*> g_settings{nullptr};

bool Equals(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

size_t Length(const char16_t* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The dump file's name, or false when it cannot be had whole.
bool DumpFileName(char16_t (&name)[kNameUnits]) {
  const ErrorDumpSettings* settings = g_settings.load(std::memory_order_acquire);
  if (settings != nullptr && settings->dump_error_file != nullptr) {
    if (settings->dump_error_file(name, kNameUnits) >= kNameUnits) return false;
    if (!Equals(name, kDefaultName)) return true;
  }
  if (RmGetSysTempW(name, static_cast<int>(kNameUnits)) != 0) return false;
  size_t at = Length(name);
  if (at + Length(kDefaultName) >= kNameUnits) return false;
  for (const char16_t* p = kDefaultName; *p != 0; ++p) name[at++] = *p;
  name[at] = 0;
  return true;
}

}  // namespace

void set_error_dump_settings(const ErrorDumpSettings* settings) noexcept {
  g_settings.store(settings, std::memory_order_release);
}

bool error_dump_on() noexcept {
  const ErrorDumpSettings* settings = g_settings.load(std::memory_order_acquire);
  return settings != nullptr && settings->dump_error != nullptr && settings->dump_error();
}

void dump_error_line(const char* line, size_t size) noexcept {
  char16_t name[kNameUnits];
  if (!DumpFileName(name)) return;
  try {
    std::string os = platform::os_name(name);
    platform::append_private(os.c_str(), line, size);
  } catch (const std::bad_alloc&) {
    // The line is lost; recording goes on.
  }
}

}  // namespace vek
