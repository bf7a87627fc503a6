// Critical sections: initialise, delete, enter and leave with lock traces.
#include "Engine/Include/ILogModule.h"
#include "Engine/Include/VekCS.h"
#include "platform/Mutex.h"

namespace {

// A section is live from its initialisation to its deletion. The marker is read
// atomically so that a use racing with deletion at shutdown sees either state.
bool is_live(const CRITICAL_SECTION* cs) noexcept {
  return cs != nullptr && __atomic_load_n(&cs->m_Live, __ATOMIC_ACQUIRE) == kVekCsLive;
}

// "%x" of an address prints its low 32 bits.
unsigned low_bits(const CRITICAL_SECTION* cs) noexcept {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(cs));
}

}  // namespace

extern "C" {

VEK_API void kVekInitCS(CRITICAL_SECTION* cs) {
  if (cs == nullptr) return;
  vek::platform::mutex_init(&cs->m_Mutex);
  cs->m_Reserved = 0;
  __atomic_store_n(&cs->m_Live, kVekCsLive, __ATOMIC_RELEASE);
}

VEK_API void kVekDeleteCS(CRITICAL_SECTION* cs) {
  if (!is_live(cs)) return;
  // Marked dead first: from here on every operation on the section does nothing.
  __atomic_store_n(&cs->m_Live, 0u, __ATOMIC_RELEASE);
  vek::platform::mutex_destroy(&cs->m_Mutex);
}

VEK_API void kVekEnterCS(CRITICAL_SECTION* cs) {
  if (!is_live(cs)) return;
  // Written before the call that may block, so a wait shows in the log.
  if (ILogModule* log = g_VekLogModules[VEKMOD_MEMORY])
    log->Print(llTrace, "RmMem", 2474, "CRITSEC Enter:%x", low_bits(cs));
  vek::platform::mutex_lock(&cs->m_Mutex);
}

VEK_API void kVekLeaveCS(CRITICAL_SECTION* cs) {
  if (!is_live(cs)) return;
  if (ILogModule* log = g_VekLogModules[VEKMOD_MEMORY])
    log->Print(llTrace, "RmMem", 2490, "CRITSEC Leave:%x", low_bits(cs));
  vek::platform::mutex_unlock(&cs->m_Mutex);
}

VEK_API int kVekTryEnterCS(CRITICAL_SECTION* cs) {
  if (!is_live(cs)) return 1;
  return vek::platform::mutex_trylock(&cs->m_Mutex) ? 1 : 0;
}

}  // extern "C"
