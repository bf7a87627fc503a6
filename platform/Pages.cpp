// Page mappings over mmap, munmap and madvise. Under the leak checker a mapping is
// registered as a root region: blocks inside it may hold the only pointer to a
// heap block.
#include "platform/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VEK_LSAN_ROOTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_LSAN_ROOTS 1
#endif
#endif
#if defined(VEK_LSAN_ROOTS)
#include <sanitizer/lsan_interface.h>
#endif

namespace vek::platform {
namespace {

void* map_pages(size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#if defined(VEK_LSAN_ROOTS)
  __lsan_register_root_region(p, size);
#endif
  return p;
}

void unmap_pages(void* p, size_t size) {
#if defined(VEK_LSAN_ROOTS)
  __lsan_unregister_root_region(p, size);
#endif
  ::munmap(p, size);
}

void discard_pages(void* p, size_t size) { ::madvise(p, size, MADV_DONTNEED); }

constexpr PageCalls kDefault = {&map_pages, &unmap_pages, &discard_pages};
PageCalls g_calls = kDefault;

}  // namespace

PageCalls& page_calls() noexcept { return g_calls; }
const PageCalls& default_page_calls() noexcept { return kDefault; }

size_t page_size() noexcept {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace vek::platform
