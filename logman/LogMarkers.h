// Marker activations: the sections of work a thread has activated in a module,
// and the text of their begin and end lines.
#pragma once

#include <cstdint>
#include <string>

#include "logman/LogVars.h"

namespace vek::log {

// Longest marker name a lookup compares.
inline constexpr size_t kMaxMarkerName = 127;

// One activation of a marker definition by one thread.
struct CActiveMarker {
  CMMarker* definition = nullptr;  // belongs to the module definition
  uint32_t id = 0;
  uint32_t startTick = 0;
  bool indented = false;  // a begin line raised the indent that the end line lowers
};

// The next activation id of the process: 1, 2, ... (0 means "nothing activated").
uint32_t NextMarkerId() noexcept;

// The marker's part of a begin or end line: the name, a blank, each variable as
// " name: value", the heap notes of the options, and with the timing option the
// start time (begin) or the elapsed time (end) in ticks; a line feed ends it.
std::string MarkerText(const CActiveMarker& marker, bool begin, uint32_t now);

}  // namespace vek::log
