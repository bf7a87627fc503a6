// Internal: access to the log service's words in the shared area (slot payloads
// and the cell). Other processes write them at any time: each is read and
// written whole, as one atomic 32-bit access.
#pragma once

#include <atomic>
#include <cstdint>

namespace vek::log {

inline uint32_t LoadInfoWord(const uint32_t* at) noexcept {
  if (at == nullptr) return 0xFFFFFFFFu;
  return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(at)).load(std::memory_order_relaxed);
}

inline void StoreInfoWord(uint32_t* at, uint32_t value) noexcept {
  if (at != nullptr) std::atomic_ref<uint32_t>(*at).store(value, std::memory_order_relaxed);
}

}  // namespace vek::log
