// Settings collections: the counted start and end of the store, creation as a
// copy of another collection, deletion, and the thread's current collection.
#include <cstring>
#include <new>

#include "RmMemLeak.h"
#include "StsManTree.h"
#include "StsMan/StsRuntime.h"
#include "StsMan/StsStore.h"
#include "VekErrCodes.h"
#include "runtime/RmHeap.h"

namespace {

using vek::sts::CSection;

constexpr uint32_t kRawSidAlias = 0xFAFBFCFDu;  // raw field value that reads as collection 0

void StsInitSessionData(tagSESSIONDATA& data, int parentId, int ownId) {
  std::memset(&data, 0, sizeof data);
  data.clientInt1 = 300;
  data.clientInt2 = 300;
  data.clientShort = 1;
  ImgInitTls(data.imgTls);
  data.clientFlag = 1;
  data.parentId = parentId;
  data.ownId = ownId;
}

// Appends a record at the end of the table and marks it in use.
SessionRecord& StsAppendRecord(int parentId) {
  SessionRecord* table = g_StsRecords.load(std::memory_order_relaxed);
  uint32_t index = g_StsRecordCount.load(std::memory_order_relaxed);
  SessionRecord* record = new (&table[index]) SessionRecord{};
  StsInitSessionData(record->data, parentId, static_cast<int>(index));
  record->inUse.store(1, std::memory_order_release);
  g_StsRecordCount.store(index + 1, std::memory_order_release);
  return *record;
}

// Creates the table with collection 0. Caller holds section 4.
void StsInitStore() {
  CSection values(vek::sts::kCsValues);
  if (g_StsRecordCount.load() != 0) return;
  g_StsAllocMap = nullptr;
  g_StsMapSize = 0;
  void* table = vek::heap_calls().calloc(kStsMaxCollections, sizeof(SessionRecord));
  if (table == nullptr) {
    RmLogMemoryLayout("MEM!", nullptr);
    return;
  }
  g_StsRecords.store(static_cast<SessionRecord*>(table), std::memory_order_release);
  StsAppendRecord(-2);
}

// Releases the buffers held by a collection and frees its block. Caller holds 5.
void StsDestroyCollectionValues(SessionRecord& record) {
  uint8_t* block = record.block;
  if (block == nullptr) return;
  for (uint32_t i = 0; i < g_StsMapSize;) {
    if (g_StsAllocMap[i] & STSMAP_BUFFER) {
      StsReleaseBuffer(StsLoadAddress(block + i));
      i += 8;
    } else {
      ++i;
    }
  }
  vek::heap_calls().free(block);
  record.block = nullptr;
}

void StsClearRecord(SessionRecord& record) {
  std::memset(&record.data, 0, sizeof record.data);
  StsDestroyCollectionValues(record);
  record.inUse.store(0, std::memory_order_release);
}

// Caller holds section 4.
void StsDestroyAllCollections() {
  CSection values(vek::sts::kCsValues);
  SessionRecord* table = g_StsRecords.load(std::memory_order_relaxed);
  if (table == nullptr) return;
  uint32_t count = g_StsRecordCount.load(std::memory_order_relaxed);
  for (uint32_t i = 1; i < count; ++i) {
    if (table[i].inUse.load(std::memory_order_relaxed) == 1) StsClearRecord(table[i]);
  }
  if (count > 0) StsClearRecord(table[0]);
  vek::heap_calls().free(g_StsAllocMap);
  g_StsAllocMap = nullptr;
  g_StsMapSize = 0;
  StsClearReferenceSlots();
  g_StsRecordCount.store(0, std::memory_order_release);
  g_StsRecords.store(nullptr, std::memory_order_release);
  vek::heap_calls().free(table);
}

// Gives a new collection a copy of the source's block. Collections share every
// buffer with their source (one more reference each); per-collection slots start
// as zero bytes. Caller holds 5.
bool StsCopyBlock(SessionRecord& record, const SessionRecord& source) {
  if (g_StsMapSize == 0) return true;
  uint8_t* block = static_cast<uint8_t*>(vek::heap_calls().calloc(1, g_StsMapSize));
  if (block == nullptr) {
    RmLogMemoryLayout("MEM!", nullptr);
    return false;
  }
  std::memcpy(block, source.block, g_StsMapSize);
  for (uint32_t i = 0; i < g_StsMapSize;) {
    const uint8_t bits = g_StsAllocMap[i];
    if (bits & STSMAP_PERCOLLECTION) {
      block[i] = 0;
      ++i;
    } else if (bits & STSMAP_BUFFER) {
      StsAddRefBuffer(StsLoadAddress(block + i));
      i += 8;
    } else {
      ++i;
    }
  }
  record.block = block;
  return true;
}

// Caller holds section 4.
int StsCreateCollection(int source) {
  CSection values(vek::sts::kCsValues);
  SessionRecord* table = g_StsRecords.load(std::memory_order_relaxed);
  uint32_t count = g_StsRecordCount.load(std::memory_order_relaxed);
  if (table == nullptr || count == 0) return -1;
  if (!StsRecordInUse(source)) source = -1;

  uint32_t index = 0;
  while (index < count && table[index].inUse.load(std::memory_order_relaxed) == 1) ++index;
  if (index == count) {
    if (count >= static_cast<uint32_t>(kStsMaxCollections)) return -1;
    new (&table[index]) SessionRecord{};
    g_StsRecordCount.store(count + 1, std::memory_order_release);
  }
  SessionRecord& record = table[index];
  if (!StsCopyBlock(record, table[source >= 0 ? source : 0])) return -1;
  StsInitSessionData(record.data, source, static_cast<int>(index));
  record.inUse.store(1, std::memory_order_release);

  if (source == -1 && StsManRoot != nullptr) {
    CSIDSwitch current(static_cast<int>(index));
    try {
      StsManRoot->SetSubtreeToDefault(false, false);
    } catch (...) {
      // The collection exists; settings that could not be reset keep collection 0's values.
    }
  }
  return static_cast<int>(index);
}

// Caller holds section 4.
void StsDeleteCollection(int sid) {
  SessionRecord* table = g_StsRecords.load(std::memory_order_relaxed);
  if (table == nullptr || sid <= 0 || static_cast<uint32_t>(sid) >= g_StsRecordCount.load()) return;
  uint32_t& field = vek::sts::ThreadSidField();
  const uint32_t kept = field;
  RmSetSID(sid);
  {
    CSection values(vek::sts::kCsValues);
    SessionRecord& record = table[sid];
    // Only a record in use is acted upon, so deleting an id twice is harmless.
    if (record.inUse.load(std::memory_order_relaxed) == 1) {
      void (*cleanup)() = record.data.pfnCleanup;
      record.data.pfnCleanup = nullptr;  // a cleanup that deletes its own collection does not run twice
      if (cleanup != nullptr) {
        try {
          cleanup();
        } catch (...) {
        }
      }
      if (record.inUse.load(std::memory_order_relaxed) == 1) StsClearRecord(record);
    }
  }
  field = kept;
}

}  // namespace

extern "C" {

VEK_API void RmInitSettingsCollection() {
  if (g_StsInitCount.fetch_add(1) + 1 >= 2) return;
  try {
    CSection collections(vek::sts::kCsCollections);
    if (g_StsRecordCount.load() == 0) StsInitStore();
  } catch (...) {
  }
}

VEK_API void RmQuitSettingsCollection() {
  if (g_StsInitCount.fetch_sub(1) - 1 >= 1) return;
  try {
    {
      CSection collections(vek::sts::kCsCollections);
      // Decided again under the lock: an init that counted in meanwhile keeps the
      // store (it found the store existing and did not create one).
      if (g_StsInitCount.load() >= 1) return;
      StsDestroyAllCollections();
    }
    CSection values(vek::sts::kCsValues);
    if (StsManRoot != nullptr) StsManRoot->SetSubtreeToDefaultAfterDestroyStsStore();
  } catch (...) {
  }
}

VEK_API int RmCreateSettingsCollection(int sourceSid) {
  int id = -1;
  try {
    CSection collections(vek::sts::kCsCollections);
    try {
      id = StsCreateCollection(sourceSid);
    } catch (...) {
      id = -1;
    }
    if (id < 0) vek::sts::RecordError(STSMN_NOSESSION_ERR, "StsStore", 94);
  } catch (...) {
    id = -1;
  }
  return id;
}

VEK_API VEKERR RmDeleteSettingsCollection(int sid) {
  try {
    CSection collections(vek::sts::kCsCollections);
    StsDeleteCollection(sid);
  } catch (...) {
  }
  return 0;
}

VEK_API int RmGetSID() {
  uint32_t raw = vek::sts::ThreadSidField();
  return raw == kRawSidAlias ? 0 : static_cast<int>(raw);
}

VEK_API int RmGetSID4Log() { return static_cast<int>(vek::sts::ThreadSidField()); }

VEK_API int RmSetSID(int sid) {
  uint32_t& field = vek::sts::ThreadSidField();
  uint32_t previous = field;
  field = static_cast<uint32_t>(sid == -1 ? 0 : sid);
  return static_cast<int>(previous);
}

VEK_API int SessionValid(int sid) { return StsRecordInUse(sid) ? 1 : 0; }

VEK_API tagSESSIONDATA* SessionData(int sid) {
  if (!StsRecordInUse(sid)) return nullptr;
  return &g_StsRecords.load(std::memory_order_acquire)[sid].data;
}

VEK_API void ImgInitTls(void* pair) {
  if (pair == nullptr) return;
  const int32_t values[2] = {-1, 12};
  std::memcpy(pair, values, sizeof values);
}

}  // extern "C"

CSIDSwitch::CSIDSwitch(int sid) : m_previous(vek::sts::ThreadSidField()) { RmSetSID(sid); }

CSIDSwitch::~CSIDSwitch() { RmSetSID(static_cast<int>(m_previous)); }

CSIDSwitch& CSIDSwitch::operator=(const CSIDSwitch& other) {
  m_previous = other.m_previous;
  return *this;
}
