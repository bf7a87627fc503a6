// Test helper: stands in for the settings manager's "Kernel.DumpError" and
// "Kernel.DumpErrorFile" while it is alive.
#pragma once

#include <string>

#include "runtime/RmErrDump.h"

// Installs a table of two callbacks on construction and withdraws it on destruction. The callbacks
// carry no object pointer, so the values live in one static shared by all instances; keep only one
// alive at a time.
class DumpSettings {
 public:
  DumpSettings(bool on, std::u16string file) {
    State().on = on;
    State().file = std::move(file);
    vek::set_error_dump_settings(&kTable);
  }
  ~DumpSettings() { vek::set_error_dump_settings(nullptr); }
  DumpSettings(const DumpSettings&) = delete;
  DumpSettings& operator=(const DumpSettings&) = delete;

  void Set(bool on, std::u16string file) {
    State().on = on;
    State().file = std::move(file);
  }

 private:
  struct Values {
    bool on = false;
    std::u16string file;
  };
  static Values& State() {
    static Values v;
    return v;
  }
  static bool On() noexcept { return State().on; }
  static size_t File(char16_t* out, size_t capacity) noexcept {
    const std::u16string& f = State().file;
    // Needs a capacity of at least 1. With 4, "abcdef" is cut to "abc" plus the terminator, but 6
    // is returned, so the caller can detect the cut.
    size_t n = f.size() < capacity ? f.size() : capacity - 1;
    f.copy(out, n);
    out[n] = 0;
    return f.size();
  }
  static constexpr vek::ErrorDumpSettings kTable = {&DumpSettings::On, &DumpSettings::File};
};
