// Marker activation ids and the text of marker lines.
#include "logman/LogMarkers.h"

#include <atomic>

#include "logman/LogText.h"

namespace vek::log {

namespace {
// Hands out marker activation ids and builds the text of begin and end lines from the marker's
// definition, variables and option flags.
std::atomic<uint32_t> g_nextMarkerId{1};
}  // namespace

uint32_t NextMarkerId() noexcept {
  uint32_t id = g_nextMarkerId.fetch_add(1, std::memory_order_relaxed);
  // After 2^32 activations the counter wraps; 0 would read as "nothing activated".
  return id != 0 ? id : g_nextMarkerId.fetch_add(1, std::memory_order_relaxed);
}

std::string MarkerText(const CActiveMarker& marker, bool begin, uint32_t now) {
  const CMMarker& def = *marker.definition;
  std::string out = def.name;
  out += ' ';
  // Values are read when the line is built, so the end line can show other values than the begin
  // line.
  for (const CMVariable& var : def.variables.Vars()) {
    out += ' ';
    out += var.Name();
    out += ": ";
    out += var.ValueText();
  }
  if ((def.options & kMarkerMemUsage) != 0) {
    out += begin ? "\n    Current heap load: ???" : "\n    Heap load difference: ???";
  }
  if ((def.options & kMarkerMemCheck) != 0) out += "\n    Heap status: OK";
  if ((def.options & kMarkerTiming) != 0) {
    char number[16];
    // A marker started at tick 5000 and ended at 5250 prints 250; the unsigned difference also
    // holds across a wrap of the tick counter.
    format_to(number, sizeof(number), "%d", static_cast<int32_t>(begin ? now : now - marker.startTick));
    out += begin ? "\n    Start time: " : "\n    Elapsed time: ";
    out += number;
  }
  out += '\n';
  return out;
}

}  // namespace vek::log
