// Linked into a test program to allocate a small block before the library's
// load-time code has started the allocator; the test checks what happened.
#include "Engine/Include/RmFastMem.h"
#include "runtime/FastMemState.h"

namespace early_use {

bool tables_after_early_alloc = false;
vek::fastmem::ClassRecord* tables_at_early_alloc = nullptr;

namespace {

[[gnu::constructor(102)]] void AllocateBeforeTheLoadOrder() {
  void* p = D_alloc_small(16);
  tables_at_early_alloc = vek::fastmem::g_classes.load();
  tables_after_early_alloc = p != nullptr && tables_at_early_alloc != nullptr;
  D_free_small(p, 16);
}

}  // namespace
}  // namespace early_use
