// The kit's allocation family: runtime-heap blocks that are zero-filled, with an
// aligned variant, and a uniform "MEM!" report on exhaustion.
#pragma once

#include <cstddef>

#include "VekBase.h"

// A page registered with the memory-layout report; opaque to the library.
struct VEKPAGESTRUCT;

extern "C" {

// Zero-filled block from the runtime heap (release with D_RmFree or free);
// null on failure.
VEK_API void* D_RmAlloc(size_t size);
VEK_API void* D_RmAlloc_C(size_t size);
// Frees a non-null block; returns 1.
VEK_API int D_RmFree(void* p);
VEK_API int D_RmFree_C(void* p);
// Resizes p (null: a new block); bytes beyond the old usable size are zeroed.
// On failure returns null and leaves p untouched.
VEK_API void* D_RmReAlloc(void* p, size_t size);
VEK_API void* D_RmReAlloc_C(void* p, size_t size);
// Zero-filled copies with the terminator; null for null.
VEK_API char* D_rm_strdup(const char* s);
VEK_API char16_t* D_rm_wcsdup(const char16_t* s);

// The one-line address-space report tagged tag (null: a page deletion), written
// to standard output while the report is enabled; it is off at start.
VEK_API void RmLogMemoryLayout(const char* tag, VEKPAGESTRUCT* page);

}  // extern "C"
