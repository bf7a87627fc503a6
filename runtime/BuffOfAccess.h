// Internal: the formatted-output engine writes straight into a buff_of's storage
// and grows it; this is the one door it uses to the buffer's fields.
#pragma once

#include "Engine/Include/buff_of.h"

namespace vek {

struct BuffOfAccess {
  static constexpr size_t kInline = buff_of<char>::kInline;
  template <class T>
  static T*& text(buff_of<T>& b) {
    return b.p;
  }
  template <class T>
  static size_t& capacity(buff_of<T>& b) {
    return b.cap;
  }
  template <class T>
  static size_t& length(buff_of<T>& b) {
    return b.len;
  }
  template <class T>
  static T* inline_store(buff_of<T>& b) {
    return b.m_inline;
  }
  template <class T>
  static bool extend(buff_of<T>& b, size_t n) {
    return b.extend(n);
  }
};

}  // namespace vek
