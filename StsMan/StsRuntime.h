// Internal: what the settings manager takes from the runtime base, in one place:
// the numbered critical sections it locks, the thread's collection id field and
// error recording.
#pragma once

#include <cstdint>

#include "VekBase.h"

namespace vek::sts {

// Numbered sections of the settings manager. Order: collections before values,
// tree before values; values is never held while the other two are taken.
inline constexpr int kCsCollections = 4;
inline constexpr int kCsValues = 5;
inline constexpr int kCsTree = 11;

// Holds numbered critical section `index` (recursive for its holder) for a scope.
class CSection {
 public:
  explicit CSection(int index) noexcept;
  ~CSection();
  CSection(const CSection&) = delete;
  CSection& operator=(const CSection&) = delete;

 private:
  int m_index;
};

// The calling thread's raw settings-collection id field (its record is created on
// demand).
uint32_t& ThreadSidField() noexcept;

// Records a settings failure in the calling thread's error state.
void RecordError(VEKERR code, const char* source, int line) noexcept;

}  // namespace vek::sts
