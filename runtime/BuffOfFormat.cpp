// The members of buff_of and buff_of_f that format text: the buffer sink of the
// formatted-output engine, replacing or appending.
#include <cstdarg>

#include "Engine/Include/buff_of.h"
#include "runtime/RmPrintfCore.h"

namespace {

// With a buffer as holder, any size but the heap sink's 1 selects the buffer sink.
constexpr size_t kBufferSink = 0;

}  // namespace

template <class T>
void buff_of<T>::setf(const T* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  vek::prf::Core<T>(nullptr, kBufferSink, this, vek::prf::kPlain, fmt, ap);
  va_end(ap);
}

template <class T>
void buff_of<T>::addf(const T* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  vek::prf::Core<T>(p, kBufferSink, this, vek::prf::kPlain, fmt, ap);
  va_end(ap);
}

template <class T>
buff_of<T>& buff_of<T>::add_attribute(const T* name, int value) noexcept {
  if constexpr (sizeof(T) == 1)
    addf(" %s=\"%#x\"", name, value);
  else
    addf(u" %S=\"%#x\"", name, value);
  return *this;
}

// Both constructors append to the new, empty buffer, which keeps a block the
// reserve rule gave it.
template <class T>
buff_of_f<T>::buff_of_f(const T* fmt, ...) noexcept {
  va_list ap;
  va_start(ap, fmt);
  buff_of<T>* self = this;
  vek::prf::Core<T>(self->str(), kBufferSink, self, vek::prf::kPlain, fmt, ap);
  va_end(ap);
}

template <class T>
buff_of_f<T>::buff_of_f(size_t reserve, const T* fmt, ...) noexcept : buff_of<T>(reserve) {
  va_list ap;
  va_start(ap, fmt);
  buff_of<T>* self = this;
  vek::prf::Core<T>(self->str(), kBufferSink, self, vek::prf::kPlain, fmt, ap);
  va_end(ap);
}

template void buff_of<char>::setf(const char*, ...);
template void buff_of<char16_t>::setf(const char16_t*, ...);
template void buff_of<char>::addf(const char*, ...);
template void buff_of<char16_t>::addf(const char16_t*, ...);
template buff_of<char>& buff_of<char>::add_attribute(const char*, int);
template buff_of<char16_t>& buff_of<char16_t>::add_attribute(const char16_t*, int);
template class buff_of_f<char>;
template class buff_of_f<char16_t>;
