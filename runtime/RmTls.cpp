// The per-thread record: one pthread key whose destructor frees a thread's record
// when it ends, records made on a thread's first need, a thread-local cache of the
// record's address for the fast path, and fallback records that keep late calls
// safe once the library began to unload.
#include <atomic>
#include <new>

#include "Engine/Include/RmTls.h"
#include "platform/Module.h"
#include "platform/Thread.h"
#include "runtime/RmHeap.h"
#include "runtime/RmThreadRecord.h"
#include "runtime/RmTlsSlot.h"

namespace {

// Exit codes of the start-up failures that leave the library unusable.
constexpr int kExitNoSlot = 101;
constexpr int kExitNoRecord = 103;

enum SlotState : int { kSlotNone, kSlotLive, kSlotGone };

std::atomic<int> g_state{kSlotNone};
vek::platform::tls_key g_key;
vek::platform::once_flag g_once = VEK_ONCE_INIT;

RMTLSDATA* new_record() noexcept {
  void* block = vek::heap_calls().calloc(1, sizeof(RMTLSDATA));
  return block != nullptr ? new (block) RMTLSDATA() : nullptr;
}

void destroy_record(RMTLSDATA* record) noexcept {
  if (record == nullptr) return;
  record->~RMTLSDATA();
  vek::heap_calls().free(record);
}

// Thread detach: the key's destructor runs on the thread that ends.
void thread_detach(void* record) noexcept {
  if (vek::t_record == record) vek::t_record = nullptr;
  destroy_record(static_cast<RMTLSDATA*>(record));
}

// After the slot was freed (the unloading thread, or threads made later): a record
// that nothing frees, so that calls made during unload stay safe.
RMTLSDATA* fallback_record() noexcept {
  RMTLSDATA* record = new_record();
  if (record == nullptr) {
    // Only when even that allocation fails: one shared record, never destroyed.
    alignas(RMTLSDATA) static unsigned char s_storage[sizeof(RMTLSDATA)];
    static RMTLSDATA* const s_lastResort = new (s_storage) RMTLSDATA();
    record = s_lastResort;
  }
  vek::t_record = record;
  return record;
}

RMTLSDATA* create_record() noexcept {
  RMTLSDATA* record = new_record();
  if (record == nullptr) vek::platform::exit_now(kExitNoRecord);
  if (!vek::platform::tls_set(g_key, record)) {
    // The slot was freed meanwhile by the unloading thread: not a start-up failure.
    if (g_state.load(std::memory_order_acquire) == kSlotGone) {
      destroy_record(record);
      return fallback_record();
    }
    vek::platform::exit_now(kExitNoRecord);
  }
  vek::t_record = record;
  return record;
}

RMTLSDATA* record_slow_path() noexcept {
  const int state = g_state.load(std::memory_order_acquire);
  if (state == kSlotGone) return fallback_record();
  if (state == kSlotNone) vek::platform::run_once(&g_once, &vek::tls_create_slot);
  return create_record();
}

}  // namespace

namespace vek {

// The key owns the record; this cache only saves the key lookup. Initial-exec: one
// read relative to the thread pointer (eight bytes of the loader's static TLS reserve).
thread_local RMTLSDATA* t_record __attribute__((tls_model("initial-exec"))) = nullptr;

RMTLSDATA* thread_record_slow() noexcept { return record_slow_path(); }

void tls_create_slot() noexcept {
  if (!platform::tls_create(&g_key, &thread_detach)) platform::exit_now(kExitNoSlot);
  g_state.store(kSlotLive, std::memory_order_release);
}

void tls_process_attach() noexcept { GetRmTLSData(); }

void tls_process_detach() noexcept {
  if (g_state.load(std::memory_order_acquire) != kSlotLive) return;
  RMTLSDATA* record = static_cast<RMTLSDATA*>(platform::tls_get(g_key));
  platform::tls_set(g_key, nullptr);
  t_record = nullptr;
  g_state.store(kSlotGone, std::memory_order_release);
  destroy_record(record);
  // Other threads keep their records (and their cached addresses): they are not freed.
  platform::tls_delete(g_key);
}

}  // namespace vek

extern "C" VEK_API RMTLSDATA* GetRmTLSData() { return vek::thread_record(); }

extern "C" VEK_API int* TLSRLogApiLevel() { return &vek::thread_record()->m_ApiLevel; }
