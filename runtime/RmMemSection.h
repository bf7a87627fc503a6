// Internal: a critical section with its initialised flag that the load-order
// controller builds and destroys, so that no static initialiser of its own runs.
#pragma once

#include <new>

#include "Engine/Include/VekCS.h"

namespace vek {

class RmLoadTimeSection {
 public:
  constexpr RmLoadTimeSection() noexcept : m_unbuilt() {}
  ~RmLoadTimeSection() {}
  RmLoadTimeSection(const RmLoadTimeSection&) = delete;
  RmLoadTimeSection& operator=(const RmLoadTimeSection&) = delete;

  void Build() noexcept { new (&m_section) VEK_CRITICAL_SECTION(); }
  void Destroy() noexcept { m_section.~VEK_CRITICAL_SECTION(); }
  // The section while it is built; null before Build and after Destroy (its flag
  // is clear in zeroed and in destroyed storage alike), so guards do nothing then.
  operator CRITICAL_SECTION*() noexcept { return m_section; }

 private:
  union {
    VEK_CRITICAL_SECTION m_section;
    unsigned char m_unbuilt[sizeof(VEK_CRITICAL_SECTION)];
  };
};

}  // namespace vek
