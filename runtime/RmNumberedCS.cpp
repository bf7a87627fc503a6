// The thirteen numbered process-wide critical sections and their traced enter and
// leave by index.
#include "runtime/RmNumberedCS.h"
#include "Engine/Include/ApiTrace.h"
#include "runtime/RmCS.h"

namespace {

// Constant-initialised, so they work before the library's start-up code ran and,
// once deleted by the exit routine, do nothing.
constinit CRITICAL_SECTION g_sections[kVekNumberedSections] = {
    VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT,
    VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT,
    VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT,
    VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT, VEK_CRITICAL_SECTION_INIT,
    VEK_CRITICAL_SECTION_INIT,
};

// Compared unsigned, so a negative index is out of range too.
bool in_range(int index) noexcept { return static_cast<unsigned>(index) < kVekNumberedSections; }

}  // namespace

namespace vek {

CRITICAL_SECTION* numbered_section(int index) noexcept {
  return in_range(index) ? &g_sections[index] : nullptr;
}

void delete_numbered_sections() noexcept {
  for (CRITICAL_SECTION& cs : g_sections) kVekDeleteCS(&cs);
}

}  // namespace vek

extern "C" VEK_API int kVekEnterCriticalSection(int index) {
  CApiTrace trace(g_VekLogModules[VEKMOD_MEMORY], "kVekEnterCriticalSection", "RmCS", __LINE__);
  if (trace) trace.Note("Try ECS(%i)...", index);
  if (!in_range(index)) {
    if (trace) trace.Fail(1, __LINE__);
    return 1;
  }
  vek::cs_enter(&g_sections[index]);
  if (trace) {
    trace.At(__LINE__).Note("ECS(%i)", index);
    trace.Return(0, __LINE__);
  }
  return 0;
}

extern "C" VEK_API int kVekLeaveCriticalSection(int index) {
  CApiTrace trace(g_VekLogModules[VEKMOD_MEMORY], "kVekLeaveCriticalSection", "RmCS", __LINE__);
  if (!in_range(index)) {
    if (trace) trace.Fail(1, __LINE__);
    return 1;
  }
  vek::cs_leave(&g_sections[index]);
  if (trace) {
    trace.At(__LINE__).Note("LCS(%i)", index);
    trace.Return(0, __LINE__);
  }
  return 0;
}

ENTER_CRITICAL_SECTION::ENTER_CRITICAL_SECTION(int index) : CHeldSection(vek::numbered_section(index)) {
  if (m_cs != nullptr) {
    vek::cs_enter(m_cs);
    return;
  }
  CApiTrace trace(g_VekLogModules[VEKMOD_MEMORY], "ENTER_CRITICAL_SECTION", "RmCS", __LINE__);
  if (trace) {
    trace.Enter("idx=%i", index);
    trace.Fail(1, __LINE__);
  }
  throw 1;
}
