// Internal: the enter and leave paths of critical sections, inline for the
// library's own code (the exported functions are the same steps).
#pragma once

#include "Engine/Include/ILogModule.h"
#include "Engine/Include/VekCS.h"
#include "platform/Mutex.h"

namespace vek {

// A section is live from its initialisation to its deletion. The marker is read
// atomically so that a use racing with deletion at shutdown sees either state.
inline bool cs_live(const CRITICAL_SECTION* cs) noexcept {
  return cs != nullptr && __atomic_load_n(&cs->m_Live, __ATOMIC_ACQUIRE) == kVekCsLive;
}

// Writes the lock trace fmt (one "%x": the low 32 bits of the section's address)
// to the memory-and-locks module; kept off the lock path.
[[gnu::cold]] void cs_trace(const CRITICAL_SECTION* cs, int line, const char* fmt) noexcept;

inline void cs_enter(CRITICAL_SECTION* cs) noexcept {
  if (!cs_live(cs)) return;
  // Written before the call that may block, so a wait shows in the log.
  if (__builtin_expect(g_VekLogModules[VEKMOD_MEMORY] != nullptr, 0)) cs_trace(cs, 2474, "CRITSEC Enter:%x");
  platform::mutex_lock(&cs->m_Mutex);
}

inline void cs_leave(CRITICAL_SECTION* cs) noexcept {
  if (!cs_live(cs)) return;
  if (__builtin_expect(g_VekLogModules[VEKMOD_MEMORY] != nullptr, 0)) cs_trace(cs, 2490, "CRITSEC Leave:%x");
  platform::mutex_unlock(&cs->m_Mutex);
}

}  // namespace vek
