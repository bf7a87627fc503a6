// Aligned blocks: a runtime-heap block padded by one alignment, the caller's pointer
// placed 1 to 2^k bytes into it, and that offset kept in the byte just before it.
#include <cstdint>
#include <cstring>

#include "Engine/Include/RmMemLeak.h"
#include "runtime/RmHeap.h"
#include "runtime/RmMemReport.h"

namespace {

// The offset byte is signed; 2^kRmMaxPad2nLog2 is the largest offset it carries.
static_assert((size_t{1} << kRmMaxPad2nLog2) <= INT8_MAX);

// The underlying block size for size bytes at alignment a: size rounded up to a
// multiple of a, plus a. False when that does not fit a size_t.
bool padded_size(size_t size, size_t a, size_t* total) {
  if (size > SIZE_MAX - 2 * a + 1) return false;
  *total = ((size + a - 1) & ~(a - 1)) + a;
  return true;
}

// Where the caller's pointer goes in a block at base: 1 to a bytes in, aligned.
size_t offset_for(const void* base, size_t a) { return a - (reinterpret_cast<uintptr_t>(base) & (a - 1)); }

char* place(char* base, size_t offset) {
  char* p = base + offset;
  p[-1] = static_cast<char>(static_cast<int8_t>(offset));
  return p;
}

size_t offset_of(const void* p) { return static_cast<size_t>(static_cast<const int8_t*>(p)[-1]); }

}  // namespace

extern "C" {

VEK_API void* D_RmAllocPad2n(unsigned log2Align, size_t size) {
  if (log2Align > kRmMaxPad2nLog2) return nullptr;
  size_t a = size_t{1} << log2Align;
  size_t total;
  void* base = padded_size(size, a, &total) ? vek::heap_calls().calloc(1, total) : nullptr;
  if (base == nullptr) {
    vek::report_out_of_memory();
    return nullptr;
  }
  return place(static_cast<char*>(base), offset_for(base, a));
}

VEK_API int D_RmFreePad2n(void* p) {
  if (p != nullptr) vek::heap_calls().free(static_cast<char*>(p) - offset_of(p));
  return 1;
}

VEK_API void* D_RmResizePad2n(size_t oldSize, void* p, unsigned log2Align, size_t newSize) {
  if (log2Align > kRmMaxPad2nLog2) return nullptr;
  if (p == nullptr) return D_RmAllocPad2n(log2Align, newSize);
  size_t a = size_t{1} << log2Align;
  size_t total;
  if (!padded_size(newSize, a, &total)) {
    vek::report_out_of_memory();
    return nullptr;
  }
  size_t oldOffset = offset_of(p);
  char* base = static_cast<char*>(vek::heap_calls().realloc(static_cast<char*>(p) - oldOffset, total));
  if (base == nullptr) {
    vek::report_out_of_memory();
    return nullptr;
  }
  // realloc kept the content at the old offset; the new address may need another.
  size_t keep = oldSize < newSize ? oldSize : newSize;
  size_t offset = offset_for(base, a);
  if (offset != oldOffset) std::memmove(base + offset, base + oldOffset, keep);
  // Zero everything past the kept content only now: the move may have left a stale
  // copy of the content there, and realloc leaves grown bytes undefined.
  std::memset(base + offset + keep, 0, total - offset - keep);
  return place(base, offset);
}

}  // extern "C"
