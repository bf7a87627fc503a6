// Internal: static storage for an object that the load-order controller builds
// and destroys at its fixed places; no compiler-made initialiser or terminator
// runs for it, and it reads as zero bytes before it is built.
#pragma once

namespace vek {

template <class T>
union RmLoadTimeStorage {
  T object;
  unsigned char unbuilt[sizeof(T)];
  constexpr RmLoadTimeStorage() noexcept : unbuilt() {}
  ~RmLoadTimeStorage() {}
};

}  // namespace vek
