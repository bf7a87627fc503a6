// Marker operations of the log module: activation per thread, begin and end
// lines, and the values of marker variables.
#include <new>

#include "logman/LogCalls.h"
#include "logman/LogManager.h"
#include "logman/LogModule.h"
#include "logman/LogText.h"

namespace vek::log {

CMMarker* CLogModule::FindMarkerDef(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  // Definitions are fixed once the configuration is loaded, so no lock is needed;
  // an inactive one can have no activation, which keeps calls on it cheap.
  for (auto& def : m_param->markers) {
    if (def->active == 1 && NameMatches(def->name, name, kMaxMarkerName)) return def.get();
  }
  return nullptr;
}

CActiveMarker* CLogModule::FindActiveMarker(const char* name) noexcept {
  CMMarker* def = FindMarkerDef(name);
  if (def == nullptr) return nullptr;
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return nullptr;
  for (CActiveMarker& marker : rec->markers) {
    if (marker.definition == def) return &marker;
  }
  return nullptr;
}

int CLogModule::ActivateMarker(const char* name) {
  CMMarker* def = FindMarkerDef(name);
  if (def == nullptr) return 0;
  CThreadData* rec = FindOrCreateRecord();
  if (rec == nullptr) return 0;
  uint32_t id = NextMarkerId();
  // Every lookup finds the thread's first activation of a marker, so a second
  // one would never be used: it gets its id but no entry, and a marker activated
  // once per call does not grow the record without bound.
  for (const CActiveMarker& marker : rec->markers) {
    if (marker.definition == def) return static_cast<int>(id);
  }
  try {
    rec->markers.push_back(CActiveMarker{def, id, log_calls().tick(), false});
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return static_cast<int>(id);
}

void CLogModule::MarkerLine(CActiveMarker* marker, const char* file, int32_t line, bool begin) {
  uint32_t now = log_calls().tick();
  if (begin) marker->startTick = now;
  bool indent = (marker->definition->options & kMarkerIndent) != 0;
  try {
    std::string text = concat({begin ? "<MARKER_BEGIN> " : "<MARKER_END> ", MarkerText(*marker, begin, now)});
    CRawLogLine raw;
    FillRaw(raw);
    raw.markerName = marker->definition->name;
    raw.sourceFile = file != nullptr ? std::string_view(file) : std::string_view("null");
    raw.sourceLine = line;
    raw.message = begin ? "a" : "";
    // The marker's own lines stay at the outer depth; the lines between them are
    // indented. Only an end that follows a begin lowers the depth, so unpaired
    // calls cannot shift the lines of other markers.
    if (!begin && indent && marker->indented) {
      m_manager->AddIndent(-1);
      marker->indented = false;
    }
    Dispatch(raw, text);
    if (begin && indent && !marker->indented) {
      m_manager->AddIndent(1);
      marker->indented = true;
    }
  } catch (const std::bad_alloc&) {
    // The line is dropped.
  }
}

void CLogModule::CloseMarkers(CThreadData& rec) noexcept {
  for (CActiveMarker& marker : rec.markers) {
    if (marker.indented) m_manager->AddIndent(-1);
    marker.indented = false;
  }
}

void CLogModule::MarkerBegin(const char* name, const char* file, int32_t line) {
  if (CActiveMarker* marker = FindActiveMarker(name)) MarkerLine(marker, file, line, true);
}

void CLogModule::MarkerEnd(const char* name, const char* file, int32_t line) {
  if (CActiveMarker* marker = FindActiveMarker(name)) MarkerLine(marker, file, line, false);
}

void CLogModule::SetMarkerVarInt(const char* marker, const char* name, int value) {
  CActiveMarker* active = FindActiveMarker(marker);
  if (active == nullptr) return;
  if (CMVariable* var = active->definition->variables.Find(name)) var->SetInt(value);
}

void CLogModule::SetMarkerVarString(const char* marker, const char* name, const char* value) {
  CActiveMarker* active = FindActiveMarker(marker);
  if (active == nullptr) return;
  if (CMVariable* var = active->definition->variables.Find(name)) var->SetString(value);
}

void CLogModule::SetMarkerVarDouble(const char* marker, const char* name, double value) {
  CActiveMarker* active = FindActiveMarker(marker);
  if (active == nullptr) return;
  if (CMVariable* var = active->definition->variables.Find(name)) var->SetDouble(value);
}

void CLogModule::SetMarkerVarBool(const char* marker, const char* name, bool value) {
  CActiveMarker* active = FindActiveMarker(marker);
  if (active == nullptr) return;
  if (CMVariable* var = active->definition->variables.Find(name)) var->SetBool(value);
}

}  // namespace vek::log
