// Critical sections: the traced enter and leave functions, an owned section object,
// scope guards over a section, and the thirteen numbered process-wide sections.
#pragma once

#include <pthread.h>  // the mutex type inside CRITICAL_SECTION; all calls go through the library

#include <cstddef>
#include <cstdint>

#include "ILogModule.h"
#include "VekBase.h"

// A recursive in-process lock. The first word is the live marker: kVekCsLive while
// the section is initialised, 0 once it was deleted (or never initialised), so that
// every operation on a deleted section does nothing.
struct CRITICAL_SECTION {
  uint32_t m_Live;
  uint32_t m_Reserved;
  pthread_mutex_t m_Mutex;
};

inline constexpr uint32_t kVekCsLive = 0x43534C56u;

// An unlocked, initialised section for constinit data: works before any start-up code ran.
#define VEK_CRITICAL_SECTION_INIT \
  { kVekCsLive, 0, PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP }

// The numbered sections: indices 0 to kVekNumberedSections - 1. Lock order inside the
// library: 4 before 5, 11 before 5; never the reverse.
inline constexpr int kVekNumberedSections = 13;
inline constexpr int CS_SETTINGS_COLLECTIONS = 4;  // the settings collections
inline constexpr int CS_SETTINGS_VALUES = 5;       // the settings value store and setting wrappers
inline constexpr int CS_RECORD_FILES = 10;         // the record-file handle table
inline constexpr int CS_SETTINGS_TREE = 11;        // the settings tree structure

extern "C" {

// Initialises cs as an unlocked live section.
VEK_API void kVekInitCS(CRITICAL_SECTION* cs);
// Deletes a live section and sets its first word to 0; null or deleted: nothing.
VEK_API void kVekDeleteCS(CRITICAL_SECTION* cs);
// Enters cs (recursively for its owner), first writing the trace "CRITSEC Enter:%x"
// to the memory-and-locks log module. Null or deleted: nothing.
VEK_API void kVekEnterCS(CRITICAL_SECTION* cs);
// Writes the trace "CRITSEC Leave:%x", then leaves cs. Null or deleted: nothing.
VEK_API void kVekLeaveCS(CRITICAL_SECTION* cs);
// Enters cs only when that needs no wait; not traced. Non-zero when entered; a null
// or deleted section counts as entered (1) although nothing is held.
VEK_API int kVekTryEnterCS(CRITICAL_SECTION* cs);

// Enter or leave numbered section index (traced). 0 on success; 1 for an index
// outside 0..12, with nothing entered or left.
VEK_API int kVekEnterCriticalSection(int index);
VEK_API int kVekLeaveCriticalSection(int index);

}  // extern "C"


// An owned section followed by its initialised flag. The conversion yields the
// section while it is constructed and null before construction and after
// destruction, so guards made from it then do nothing.
class VEK_CRITICAL_SECTION {
 public:
  // Constant-initialisable: a static object is live before any start-up code runs.
  constexpr VEK_CRITICAL_SECTION() noexcept : m_cs(VEK_CRITICAL_SECTION_INIT), m_bInit(1) {}
  // The flag is stored atomically: an ordinary store at the end of an object's life
  // may be dropped by the compiler, and later users of a static object rely on it.
  ~VEK_CRITICAL_SECTION() {
    __atomic_store_n(&m_bInit, uint8_t{0}, __ATOMIC_RELEASE);
    kVekDeleteCS(&m_cs);
  }
  VEK_CRITICAL_SECTION(const VEK_CRITICAL_SECTION&) = delete;
  VEK_CRITICAL_SECTION& operator=(const VEK_CRITICAL_SECTION&) = delete;

  operator CRITICAL_SECTION*() noexcept {
    return __atomic_load_n(&m_bInit, __ATOMIC_ACQUIRE) ? &m_cs : nullptr;
  }

 private:
  CRITICAL_SECTION m_cs;
  uint8_t m_bInit;
};

namespace vek {

// The guards' inline path. With lock tracing off, a live section is entered and
// left right here, with no call into the library; a traced, null or deleted
// section takes the exported functions, which do the same steps with the traces.
inline bool cs_untraced_live(const CRITICAL_SECTION* cs) noexcept {
  return __atomic_load_n(&cs->m_Live, __ATOMIC_ACQUIRE) == kVekCsLive &&
         __atomic_load_n(&g_VekLogModules[VEKMOD_MEMORY], __ATOMIC_RELAXED) == nullptr;
}

inline void guard_enter(CRITICAL_SECTION* cs) noexcept {
  if (cs == nullptr) return;
  if (cs_untraced_live(cs))
    pthread_mutex_lock(&cs->m_Mutex);
  else
    kVekEnterCS(cs);
}

inline void guard_leave(CRITICAL_SECTION* cs) noexcept {
  if (cs == nullptr) return;
  if (cs_untraced_live(cs))
    pthread_mutex_unlock(&cs->m_Mutex);
  else
    kVekLeaveCS(cs);
}

// The section a scope guard holds (null: none): left, traced, when the guard ends.
// Move-only, so a section is never left twice; a move onto a guard first leaves
// the section that guard held.
class CHeldSection {
 public:
  CHeldSection(const CHeldSection&) = delete;
  CHeldSection& operator=(const CHeldSection&) = delete;

 protected:
  explicit CHeldSection(CRITICAL_SECTION* cs) noexcept : m_cs(cs) {}
  ~CHeldSection() { guard_leave(m_cs); }
  CHeldSection(CHeldSection&& other) noexcept : m_cs(other.m_cs) { other.m_cs = nullptr; }
  CHeldSection& operator=(CHeldSection&& other) noexcept {
    if (this != &other) {
      guard_leave(m_cs);
      m_cs = other.m_cs;
      other.m_cs = nullptr;
    }
    return *this;
  }

  CRITICAL_SECTION* m_cs;
};

}  // namespace vek

// Scope guard: enters a section at construction and leaves it at destruction (both
// traced). Guards cannot live on the heap.
class ENTER_CRITICAL_SECTION : private vek::CHeldSection {
 public:
  // Null holds nothing.
  explicit ENTER_CRITICAL_SECTION(CRITICAL_SECTION* cs) noexcept : CHeldSection(cs) { vek::guard_enter(cs); }
  // Numbered section index; an index outside 0..12 holds nothing and throws the int 1.
  VEK_API explicit ENTER_CRITICAL_SECTION(int index);
  ENTER_CRITICAL_SECTION(ENTER_CRITICAL_SECTION&&) noexcept = default;
  ENTER_CRITICAL_SECTION& operator=(ENTER_CRITICAL_SECTION&&) noexcept = default;

 private:
  static void* operator new(size_t) { throw 0; }
  static void* operator new[](size_t) { throw 0; }
  static void operator delete(void*) noexcept {}
  static void operator delete[](void*) noexcept {}
};

// Scope guard that enters (traced) only when enter is true and cs is not null.
class ENTER_CRITICAL_SECTION_IF : private vek::CHeldSection {
 public:
  ENTER_CRITICAL_SECTION_IF(CRITICAL_SECTION* cs, bool enter) noexcept : CHeldSection(enter ? cs : nullptr) {
    vek::guard_enter(m_cs);
  }
  ENTER_CRITICAL_SECTION_IF(ENTER_CRITICAL_SECTION_IF&&) noexcept = default;
  ENTER_CRITICAL_SECTION_IF& operator=(ENTER_CRITICAL_SECTION_IF&&) noexcept = default;
};

// Scope guard over a non-blocking attempt (not traced); it holds the section only
// when the attempt succeeded, and then leaves it (traced) at destruction. A null
// section counts as not entered.
class TRY_ENTER_CRITICAL_SECTION : private vek::CHeldSection {
 public:
  explicit TRY_ENTER_CRITICAL_SECTION(CRITICAL_SECTION* cs) noexcept
      : CHeldSection(cs != nullptr && kVekTryEnterCS(cs) != 0 ? cs : nullptr) {}
  TRY_ENTER_CRITICAL_SECTION(TRY_ENTER_CRITICAL_SECTION&&) noexcept = default;
  TRY_ENTER_CRITICAL_SECTION& operator=(TRY_ENTER_CRITICAL_SECTION&&) noexcept = default;

  bool entered() const noexcept { return m_cs != nullptr; }
  explicit operator bool() const noexcept { return entered(); }
};
