// Holders stay null, without allocating, when a result would pass INT_MAX units.
// The gigabyte inputs are one small block mapped again and again.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "RmStrHolders.h"
#include "runtime/RmHeap.h"

namespace {

// total bytes of a repeating pattern (period dividing the page size), followed
// by zero bytes, read-only, backed by a single 1 MB block.
class RepeatedView {
 public:
  RepeatedView(const void* unit, size_t unit_size, size_t total) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t chunk = 1 << 20;
    m_size = (total / page + 2) * page;
    void* base = mmap(nullptr, m_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    m_base = static_cast<char*>(base);
    int fd = memfd_create("repeated-view", MFD_CLOEXEC);
    if (fd < 0) return;
    char* block = static_cast<char*>(std::malloc(chunk));
    for (size_t i = 0; i < chunk; i += unit_size) std::memcpy(block + i, unit, unit_size);
    bool ok = write(fd, block, chunk) == static_cast<ssize_t>(chunk);
    size_t whole = total / page * page;
    for (size_t off = 0; ok && off < whole;) {
      size_t len = std::min(chunk, whole - off);
      ok = mmap(m_base + off, len, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
      off += len;
    }
    close(fd);
    // The page with the end of the text: the rest of the pattern, then zeros.
    if (ok && mmap(m_base + whole, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
                  MAP_FAILED)
      ok = false;
    if (ok) std::memcpy(m_base + whole, block, total - whole);
    std::free(block);
    m_ready = ok;
  }
  ~RepeatedView() {
    if (m_base != nullptr) munmap(m_base, m_size);
  }
  bool Ready() const { return m_ready; }
  const char* Data() const { return m_base; }

 private:
  char* m_base = nullptr;
  size_t m_size = 0;
  bool m_ready = false;
};

// Records the largest block asked of the heap.
class LargestRequest {
 public:
  LargestRequest() {
    s_largest = 0;
    vek::heap_calls().calloc = &Calloc;
    vek::heap_calls().malloc = &Malloc;
  }
  ~LargestRequest() { vek::heap_calls() = vek::default_heap_calls(); }
  size_t Largest() const { return s_largest; }

 private:
  static void* Calloc(size_t n, size_t size) {
    s_largest = std::max(s_largest, n * size);
    return std::calloc(n, size);
  }
  static void* Malloc(size_t size) {
    s_largest = std::max(s_largest, size);
    return std::malloc(size);
  }
  static inline size_t s_largest = 0;
};

TEST(HolderLimits, Utf16OfMoreThanIntMaxBytes) {
  const char a = 'a';
  const size_t over = static_cast<size_t>(INT_MAX) + 1;
  RepeatedView view(&a, 1, over);
  ASSERT_TRUE(view.Ready());
  LargestRequest heap;
  EXPECT_EQ(Utf8toUtf16(view.Data()).u16(), nullptr);
  EXPECT_EQ(heap.Largest(), 0u);
}

TEST(HolderLimits, Utf8OfMoreThanIntMaxBytes) {
  // 0x2AAAAAAB units of 3 bytes each: 0x80000001 bytes, one past INT_MAX, from
  // fewer than INT_MAX units.
  const char16_t u = u'\u0800';
  const size_t units = 0x2AAAAAABu;
  RepeatedView view(&u, sizeof u, units * sizeof u);
  ASSERT_TRUE(view.Ready());
  LargestRequest heap;
  const char16_t* text = reinterpret_cast<const char16_t*>(view.Data());
  EXPECT_EQ(Utf8Str(text).u8(), nullptr);
  EXPECT_EQ(heap.Largest(), 0u);
}

TEST(HolderLimits, SameViewBelowTheLimitConverts) {
  const char a = 'a';
  const size_t len = 40 << 20;
  RepeatedView view(&a, 1, len);
  ASSERT_TRUE(view.Ready());
  Utf8toUtf16 wide(view.Data());
  ASSERT_NE(wide.u16(), nullptr);
  EXPECT_EQ(std::char_traits<char16_t>::length(wide.u16()), len);
  EXPECT_EQ(wide.u16()[len - 1], u'a');
}

}  // namespace
