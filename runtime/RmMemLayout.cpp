// The memory-layout report: the "MEM!" line of every allocation failure and the
// page list that callers keep through it. It runs when the heap is exhausted, so
// nothing on its path allocates: the list's first slots are static and the map is
// read into stack buffers.
#include "runtime/RmMemLayout.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Engine/Include/RmMemLeak.h"
#include "Engine/Include/RmPrintf.h"
#include "Engine/Include/RmString.h"
#include "runtime/RmHeap.h"
#include "runtime/RmMemInit.h"
#include "runtime/RmMemReport.h"
#include "runtime/RmMemSection.h"

namespace vek {

constinit std::atomic<int> detail::g_layout_report_on{0};

namespace {

// The value a slot holds for RmLogMemoryLayout(tag, 1) and the one it looks for
// then: marker slots that the page callback is not called for.
VEKPAGESTRUCT* const kMarkerSlot = reinterpret_cast<VEKPAGESTRUCT*>(uintptr_t{1});
VEKPAGESTRUCT* const kMarkerFind = reinterpret_cast<VEKPAGESTRUCT*>(uintptr_t{2});

constexpr size_t kInlineSlots = 16;

// The page list: slots of caller-given page values, the first one null from the
// first use on (so that "MEM!" always finds slot 0). Guarded by g_section.
struct page_list {
  VEKPAGESTRUCT* inline_slots[kInlineSlots] = {};
  VEKPAGESTRUCT** slots = nullptr;  // null: inline_slots
  size_t count = 0;
  size_t capacity = kInlineSlots;

  VEKPAGESTRUCT** data() noexcept { return slots != nullptr ? slots : inline_slots; }

  bool append(VEKPAGESTRUCT* value) noexcept {
    if (count == capacity) {
      size_t grown = capacity * 2;
      auto* bigger = static_cast<VEKPAGESTRUCT**>(heap_calls().malloc(grown * sizeof(VEKPAGESTRUCT*)));
      if (bigger == nullptr) return false;
      std::memcpy(bigger, data(), count * sizeof(VEKPAGESTRUCT*));
      heap_calls().free(slots);
      slots = bigger;
      capacity = grown;
    }
    data()[count++] = value;
    return true;
  }

  void release() noexcept {
    heap_calls().free(slots);
    slots = nullptr;
    count = 0;
    capacity = kInlineSlots;
  }
};

constinit RmLoadTimeSection g_section;
constinit page_list g_pages;
RM_PAGE_CALLBACK g_callback = nullptr;  // guarded by g_section

// Set while this thread is inside the report or the page list: a page callback
// that reports or fails an allocation must not re-enter (and before the section
// is held, the traced enter itself may log and so allocate). Initial-exec TLS is
// reached without an allocation.
thread_local bool t_busy __attribute__((tls_model("initial-exec"))) = false;

class busy_scope {
 public:
  busy_scope() noexcept : m_entered(!t_busy) {
    if (m_entered) t_busy = true;
  }
  ~busy_scope() {
    if (m_entered) t_busy = false;
  }
  busy_scope(const busy_scope&) = delete;
  busy_scope& operator=(const busy_scope&) = delete;
  bool entered() const noexcept { return m_entered; }

 private:
  bool m_entered;
};

// The page list step shared by both report functions: visits every slot, calling
// the page callback for each that is not a marker and adding up the results into
// *callbackSum, replaces the first slot holding find by put and returns its index;
// when none holds find, appends a non-null put, else returns -1.
int64_t update_pages(VEKPAGESTRUCT* find, VEKPAGESTRUCT* put, int* callbackSum) noexcept {
  if (g_pages.count == 0) g_pages.append(nullptr);  // inline: cannot fail
  unsigned sum = 0;  // callers' results may add up past INT_MAX; wrap, don't overflow
  int64_t index = -1;
  VEKPAGESTRUCT** slots = g_pages.data();
  for (size_t i = 0; i < g_pages.count; ++i) {
    if (slots[i] != kMarkerSlot && g_callback != nullptr) sum += static_cast<unsigned>(g_callback(slots[i]));
    if (index < 0 && slots[i] == find) {
      slots[i] = put;
      index = static_cast<int64_t>(i);
    }
  }
  if (index < 0 && put != nullptr && g_pages.append(put)) index = static_cast<int64_t>(g_pages.count - 1);
  *callbackSum = static_cast<int>(sum);
  return index;
}

bool collect_region(const platform::address_region& region, void* totals) {
  add_layout_region(*static_cast<layout_totals*>(totals), region);
  return true;
}

// Megabytes rounded to nearest, held to what the line's fields can show.
unsigned mib(uint64_t bytes) noexcept {
  uint64_t m = (bytes + 0x80000) >> 20;
  return m > UINT_MAX ? UINT_MAX : static_cast<unsigned>(m);
}

int signed_mib(uint64_t bytes) noexcept {
  unsigned m = mib(bytes);
  return m > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(m);
}

void write_line(const char* line) noexcept {
  fputs_r(line, stdout);
  std::fflush(stdout);
}

}  // namespace

void add_layout_region(layout_totals& t, const platform::address_region& r) noexcept {
  const uint64_t size = r.end - r.begin;
  if (r.stack) ++t.stacks;
  switch (r.state) {
    case platform::region_state::free: {
      t.free_bytes += size;
      ++t.free_count;
      uint64_t v = size;
      for (uint64_t& slot : t.largest_free) {
        if (v > slot) {
          uint64_t smaller = slot;
          slot = v;
          v = smaller;
        }
      }
      break;
    }
    case platform::region_state::reserved:
      t.reserve_bytes += size;
      ++t.reserve_count;
      break;
    case platform::region_state::committed:
      t.commit_bytes += size;
      if (r.readable && r.writable && !r.executable) {
        t.rdwr_bytes += size;
        ++t.rdwr_count;
      }
      break;
  }
}

int format_layout_line(char* out, size_t size, int callbackSum, int64_t index, const char* tag,
                       const layout_totals& t) noexcept {
  const uint64_t largest3 = t.largest_free[0] + t.largest_free[1] + t.largest_free[2];
  return sprintf_r(out, size,
                   "%-2d %-2zd %s Free: %3uM, %3uM, %3uM %+3dM (in %3u). Reserve: %3uM (in %3u). "
                   "Commit: %3uM rdwr (in %3u) %+3dM. %u stacks\n",
                   callbackSum, index, tag != nullptr ? tag : "Del ", mib(t.largest_free[0]),
                   mib(t.largest_free[1]), mib(t.largest_free[2]), signed_mib(t.free_bytes - largest3),
                   t.free_count, mib(t.reserve_bytes), t.reserve_count, mib(t.rdwr_bytes), t.rdwr_count,
                   signed_mib(t.commit_bytes - t.rdwr_bytes), t.stacks);
}

void build_layout_report_section() noexcept { g_section.Build(); }

void delete_layout_report_section() noexcept {
  g_section.Destroy();
  g_pages.release();
}

}  // namespace vek

using namespace vek;

extern "C" {

VEK_API int RmLogMemoryLayoutEnable(int on, RM_PAGE_CALLBACK callback) {
  ENTER_CRITICAL_SECTION guard(g_section);
  g_callback = callback;
  detail::g_layout_report_on.store(on, std::memory_order_release);
  return on;
}

VEK_API void RmLogMemoryLayoutHPAGE(VEKPAGESTRUCT* page) {
  if (detail::g_layout_report_on.load(std::memory_order_acquire) == 0) return;
  busy_scope busy;
  if (!busy.entered()) return;
  ENTER_CRITICAL_SECTION guard(g_section);
  if (detail::g_layout_report_on.load(std::memory_order_relaxed) == 0) return;
  int callbackSum;
  update_pages(kMarkerSlot, page, &callbackSum);
}

VEK_API void RmLogMemoryLayout(const char* tag, VEKPAGESTRUCT* page) {
  if (detail::g_layout_report_on.load(std::memory_order_acquire) == 0) return;
  busy_scope busy;
  if (!busy.entered()) return;
  ENTER_CRITICAL_SECTION guard(g_section);
  if (detail::g_layout_report_on.load(std::memory_order_relaxed) == 0) return;

  VEKPAGESTRUCT* find = page;
  VEKPAGESTRUCT* put = tag != nullptr ? page : nullptr;
  if (page == kMarkerSlot) {
    find = kMarkerFind;
    put = kMarkerSlot;
  }
  int callbackSum;
  int64_t index = update_pages(find, put, &callbackSum);
  if (index < 0 && put == nullptr) return;  // removal of a page that was never listed

  layout_totals totals;
  platform::walk_address_space(&collect_region, &totals);
  char line[1024];
  format_layout_line(line, sizeof line, callbackSum, index, tag, totals);
  write_line(line);
}

}  // extern "C"
