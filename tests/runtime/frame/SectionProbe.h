// Test helper: whether another thread could enter a section right now.
#pragma once

#include <future>

#include "VekCS.h"

// Tries cs from a second thread without waiting and leaves it again at once.
inline bool FreeForOthers(CRITICAL_SECTION* cs) {
  return std::async(std::launch::async,
                    [cs] {
                      const int entered = kVekTryEnterCS(cs);
                      if (entered) kVekLeaveCS(cs);
                      return entered != 0;
                    })
      .get();
}
