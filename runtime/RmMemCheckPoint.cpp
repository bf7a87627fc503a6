// Heap checkpoints (numbered, shared by copies through a counted record) and the
// debug-heap queries, which have nothing to report on this heap.
#include <atomic>
#include <new>

#include "Engine/Include/RmMemLeak.h"

struct CRmCheckPoint::Record {
  uint64_t number;
  std::atomic<uint64_t> count;
};

namespace {
// The next checkpoint number; the first checkpoint of the process takes 0.
std::atomic<uint64_t> g_nextCheckPoint{0};
}  // namespace

CRmCheckPoint::CRmCheckPoint(const CRmCheckPoint& other) noexcept : m_pRecord(other.m_pRecord) {
  if (m_pRecord != nullptr) m_pRecord->count.fetch_add(1, std::memory_order_relaxed);
}

CRmCheckPoint& CRmCheckPoint::operator=(const CRmCheckPoint& other) noexcept {
  // Take the new reference before dropping the old one, so that assigning a
  // checkpoint to itself (or to a copy sharing its record) never frees the record.
  Record* r = other.m_pRecord;
  if (r != nullptr) r->count.fetch_add(1, std::memory_order_relaxed);
  Clear();
  m_pRecord = r;
  return *this;
}

CRmCheckPoint::~CRmCheckPoint() { Clear(); }

_CrtMemBlockHeader* CRmCheckPoint::SetCheckPointNow() {
  Clear();
  void* block = D_RmAlloc(sizeof(Record));
  if (block != nullptr) {
    m_pRecord = new (block) Record{g_nextCheckPoint.fetch_add(1, std::memory_order_relaxed), {1}};
  }
  m_Word = 0;
  return nullptr;
}

uint64_t CRmCheckPoint::GetNumber() const noexcept {
  return m_pRecord != nullptr ? m_pRecord->number : UINT64_MAX;
}

void CRmCheckPoint::Clear() noexcept {
  Record* r = m_pRecord;
  m_pRecord = nullptr;
  if (r != nullptr && r->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    r->~Record();
    D_RmFree(r);
  }
}

size_t CRmCheckPoint::SizeBeforeThis() const { return 0; }
size_t CRmCheckPoint::SizeAfterThis() const { return 0; }
size_t CRmCheckPoint::SizeBeetween(const CRmCheckPoint&) const { return 0; }
void CRmCheckPoint::DumpBeforeThis(ARmDumperClient*) const {}
void CRmCheckPoint::DumpAfterThis(ARmDumperClient*) const {}
void CRmCheckPoint::DumpBeetween(const CRmCheckPoint&, ARmDumperClient*) const {}

VEK_API size_t RmMemSizeOfAllObjectsBeetween(const CRmCheckPoint&, const CRmCheckPoint&) { return 0; }
VEK_API void RmMemDumpAllObjectsBeetween(const CRmCheckPoint&, const CRmCheckPoint&, ARmDumperClient*) {}

extern "C" {
VEK_API size_t RmMemCheckPtr(const void*, size_t) { return 0; }
VEK_API size_t max_mem_usage(void) { return 0; }
VEK_API size_t RmMemDumpMemOwners(void) { return 0; }
VEK_API void really_try(void) {}
}  // extern "C"
