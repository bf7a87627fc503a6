// The D_Rm allocation family over the runtime heap: zero-filled blocks, resizing
// that zeroes what it adds, string copies, and the exhaustion reaction.
#include <malloc.h>

#include <cstring>
#include <string>

#include "Engine/Include/RmMemLeak.h"
#include "runtime/RmHeap.h"
#include "runtime/RmMemReport.h"

namespace vek {

const char* CRmBadAllocation::what() const noexcept { return "bad allocation"; }

void throw_bad_allocation() {
  report_out_of_memory();
  throw CRmBadAllocation();
}

void report_out_of_memory() noexcept { RmLogMemoryLayout("MEM!", nullptr); }

}  // namespace vek

extern "C" {

VEK_API void* D_RmAlloc(size_t size) {
  // calloc(1, 0) may legally give null; a block of 0 bytes must still be a block.
  size += size == 0;
  // While the report is off a failure has nothing to write: the plain call then
  // is the whole function.
  if (!vek::layout_report_enabled()) return vek::heap_calls().calloc(1, size);
  void* p = vek::heap_calls().calloc(1, size);
  if (p == nullptr) vek::report_out_of_memory();
  return p;
}

VEK_API void* D_RmAlloc_C(size_t size) { return D_RmAlloc(size); }

VEK_API int D_RmFree(void* p) {
  if (p != nullptr) vek::heap_calls().free(p);
  return 1;
}

VEK_API int D_RmFree_C(void* p) { return D_RmFree(p); }

VEK_API void* D_RmReAlloc(void* p, size_t size) {
  if (p == nullptr) return D_RmAlloc(size);
  if (size == 0) size = 1;  // realloc(p, 0) would free p behind the caller's back
  size_t old = malloc_usable_size(p);
  void* q = vek::heap_calls().realloc(p, size);
  if (q == nullptr) {
    vek::report_out_of_memory();
    return nullptr;
  }
  // The heap may hand back more than was asked for; all of it beyond the old
  // usable size is new to the caller and reads as zero.
  size_t now = malloc_usable_size(q);
  if (now > old) std::memset(static_cast<char*>(q) + old, 0, now - old);
  return q;
}

VEK_API void* D_RmReAlloc_C(void* p, size_t size) { return D_RmReAlloc(p, size); }

VEK_API char* D_rm_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* d = static_cast<char*>(D_RmAlloc(n));
  if (d != nullptr) std::memcpy(d, s, n);
  return d;
}

VEK_API char16_t* D_rm_wcsdup(const char16_t* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::char_traits<char16_t>::length(s) + 1;
  char16_t* d = static_cast<char16_t*>(D_RmAlloc(n * sizeof(char16_t)));
  if (d != nullptr) std::memcpy(d, s, n * sizeof(char16_t));
  return d;
}

VEK_API void* D_RmAllocA(void* p, size_t) { return p; }

VEK_API int D_RmFreeA(void*) { return 1; }

}  // extern "C"

VEK_API void delete_mfc_data(unsigned char* p) { delete[] p; }
