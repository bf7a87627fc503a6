// The small-block allocator: blocks of up to 128 bytes from sixteen lock-free size
// classes, strings with a length byte in front, and the tidy-up that gives unused
// chunks back, run by four worker threads.
#pragma once

#include <cstddef>

#include "VekBase.h"

namespace vek {
struct FastMemAccess;
}

extern "C" {

// A block for size bytes: null for 0; up to 128 bytes a block of the size's class
// (8-byte steps; blocks of 16, 32, ... bytes are 16-byte aligned, the others
// 8-byte aligned), whose contents are undefined; above 128 a zero-filled block of
// D_RmAlloc. Null when memory is exhausted.
VEK_API void* D_alloc_small(size_t size);

// Gives back a block of D_alloc_small; size must be the size it was asked for.
// Null or a size of 0 does nothing. After the allocator stopped, blocks of up to
// 128 bytes are gone with their chunks and freeing them does nothing.
VEK_API void D_free_small(void* p, size_t size);

// Storage for a string of n bytes including its terminator, behind one length
// byte: up to 126 bytes a small block (the byte holds the block size, 2..127),
// larger strings a heap block (the byte holds 0). Returns the address after the
// length byte; null for n 0 or when memory is exhausted.
VEK_API char* D_alloc_str(size_t n);

// Releases a string of D_alloc_str by its length byte; null does nothing.
VEK_API void free_str(char* s);

// Gives chunks whose blocks are all free back to their pools and trims the pools
// to their spare numbers, using four worker threads made at the first call. Returns
// at once when another thread is tidying up. Never fails its caller.
VEK_API void tidyup_fastmem(void);

// Returns true; the workers start with the first tidy-up.
VEK_API bool InitTidyUpMT(void);

// Stops the tidy-up workers (waiting at most 500 ms for them) and deletes them; a
// later tidy-up makes new ones. Returns true.
VEK_API bool QuitTidyUpMT(void);

// Creates the class and pool tables. False when they exist already, or when they
// cannot be allocated (then every size is served by the runtime heap).
VEK_API bool InitFastMem(void);

// Frees every chunk of the classes and pools and both tables; false unless both
// tables existed. No block of the allocator may be used afterwards.
VEK_API bool UnInitFastMem(void);

}  // extern "C"

// Start and stop of the allocator, with callbacks that run at its stop.
class VEK_API CFastMemCTDT {
 public:
  static constexpr unsigned INITED_MAGIC = 0x13579BDFu;
  static constexpr unsigned UNINITED_MAGIC = 0xECA86420u;
  static constexpr int CLIENTUNINITFUNC_MAX_NUM = 32;

  CFastMemCTDT() { Init(); }
  ~CFastMemCTDT() { UnInit(); }

  // Starts the allocator unless it is started.
  static void Init();
  // Stops a started allocator: runs the registered callbacks from the last to the
  // first, then frees every chunk and both tables.
  static void UnInit();
  // Appends a callback; false when CLIENTUNINITFUNC_MAX_NUM are registered.
  static bool RegisterClientUnInitFunc(void (*func)());
  // Removes the first entry of func (later entries move up); true.
  static bool UnRegisterClientUnInitFunc(void (*func)());

 private:
  friend struct vek::FastMemAccess;

  static unsigned m_inited;
  static void (*m_clientUnInitFuncs[CLIENTUNINITFUNC_MAX_NUM])();
  static int m_clientUnInitFuncNum;
};

// The allocator's debug trace: writes nothing.
inline void FASTMEM_LOG(const char* /*format*/, ...) {}
