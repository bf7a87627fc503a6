// Critical sections: initialise, delete, enter and leave with lock traces.
#include "runtime/RmCS.h"

namespace vek {

void cs_trace(const CRITICAL_SECTION* cs, int line, const char* fmt) noexcept {
  // "%x" of an address prints its low 32 bits.
  if (ILogModule* log = g_VekLogModules[VEKMOD_MEMORY])
    log->Print(llTrace, "RmMem", line, fmt, static_cast<unsigned>(reinterpret_cast<uintptr_t>(cs)));
}

}  // namespace vek

extern "C" {

VEK_API void kVekInitCS(CRITICAL_SECTION* cs) {
  if (cs == nullptr) return;
  vek::platform::mutex_init(&cs->m_Mutex);
  cs->m_Reserved = 0;
  __atomic_store_n(&cs->m_Live, kVekCsLive, __ATOMIC_RELEASE);
}

VEK_API void kVekDeleteCS(CRITICAL_SECTION* cs) {
  if (!vek::cs_live(cs)) return;
  // Marked dead first: from here on every operation on the section does nothing.
  __atomic_store_n(&cs->m_Live, 0u, __ATOMIC_RELEASE);
  vek::platform::mutex_destroy(&cs->m_Mutex);
}

VEK_API void kVekEnterCS(CRITICAL_SECTION* cs) { vek::cs_enter(cs); }

VEK_API void kVekLeaveCS(CRITICAL_SECTION* cs) { vek::cs_leave(cs); }

VEK_API int kVekTryEnterCS(CRITICAL_SECTION* cs) {
  if (!vek::cs_live(cs)) return 1;
  return vek::platform::mutex_trylock(&cs->m_Mutex) ? 1 : 0;
}

}  // extern "C"
