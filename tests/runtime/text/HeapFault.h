// Test helper: makes chosen entries of the runtime heap table fail while alive and
// puts the defaults back afterwards. Only for tests that link the library whole.
#pragma once

#include <cstddef>

#include "runtime/RmHeap.h"

class HeapFault {
 public:
  enum : unsigned { kMalloc = 1, kCalloc = 2, kRealloc = 4, kAll = 7 };

  // The chosen entries fail after the first `allow` calls to them succeed.
  explicit HeapFault(unsigned which, int allow = 0) {
    Allowed() = allow;
    vek::HeapCalls& calls = vek::heap_calls();
    if (which & kMalloc)
      calls.malloc = [](size_t n) { return Pass() ? vek::default_heap_calls().malloc(n) : nullptr; };
    if (which & kCalloc)
      calls.calloc = [](size_t k, size_t n) {
        return Pass() ? vek::default_heap_calls().calloc(k, n) : nullptr;
      };
    if (which & kRealloc)
      calls.realloc = [](void* p, size_t n) {
        return Pass() ? vek::default_heap_calls().realloc(p, n) : nullptr;
      };
  }
  ~HeapFault() { vek::heap_calls() = vek::default_heap_calls(); }
  HeapFault(const HeapFault&) = delete;
  HeapFault& operator=(const HeapFault&) = delete;

 private:
  static int& Allowed() {
    static int allowed = 0;
    return allowed;
  }
  static bool Pass() { return Allowed()-- > 0; }
};
