// Settings collections and the value store: counted start and end, creation,
// reuse and deletion of collections, slot allocation and growth, copy-on-write
// buffers and per-thread collections.
#include <cstring>
#include <string>
#include <thread>

#include "RmTls.h"
#include "StsFixture.h"
#include "StsMan/StsRuntime.h"
#include "VekErr.h"
#include "VekErrCodes.h"
#include "common/FakeLogModule.h"
#include "runtime/RmHeap.h"

namespace {

using vek::sts::CSection;

// The byte of the allocation map at slot, read under the value lock.
uint8_t MapByte(uint32_t slot) {
  // The lock is held until the function returns, so size and map are read as a pair. A slot past
  // the end gives 0, the same as a free byte.
  CSection values(vek::sts::kCsValues);
  return slot < g_StsMapSize ? g_StsAllocMap[slot] : 0;
}

// For a plain slot, init points to the first bytes of the value. With STSMAP_BUFFER it points to a
// variable holding the text's address. STS_NOSLOT means that no slot was allocated.
uint32_t AllocSlot(uint32_t size, const void* init, uint8_t bits) {
  CSection values(vek::sts::kCsValues);
  return StsAllocSlot(size, init, bits);
}

uint32_t MapSize() {
  CSection values(vek::sts::kCsValues);
  return g_StsMapSize;
}

// The int in slot of collection sid, or -12345 when there is none.
int32_t SlotInt(int sid, uint32_t slot) {
  CSection values(vek::sts::kCsValues);
  void* p = StsGetPointer(sid, slot, nullptr);
  if (p == nullptr) return -12345;
  int32_t v;
  // The bytes are copied out because a slot may start at an offset that is not a multiple of 4,
  // such as 1022 in the growth test.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Null means either that the slot cannot be reached or that it holds a null address. Some callers
// already hold the value lock, so the lock must allow the same thread to enter it again.
void* SlotAddress(int sid, uint32_t slot) {
  CSection values(vek::sts::kCsValues);
  void* p = StsGetPointer(sid, slot, nullptr);
  return p != nullptr ? StsLoadAddress(p) : nullptr;
}

using StoreTest = StsTest;

TEST_F(StoreTest, InitAndQuitAreCounted) {
  auto* setting = Add("Count.Me", new CIntSettingData(0, 5));
  setting->SetValue(7);
  RmInitSettingsCollection();  // the fixture made the first call; this one only counts
  EXPECT_EQ(g_StsInitCount.load(), 2);
  // This takes the count from 2 back to 1, so the store and the value 7 must survive. The next
  // call takes it to 0 and removes the store.
  RmQuitSettingsCollection();
  EXPECT_EQ(SessionValid(0), 1);
  EXPECT_EQ(setting->GetValue(), 7);

  RmQuitSettingsCollection();
  EXPECT_EQ(SessionValid(0), 0);
  EXPECT_EQ(StsRecordCount(), 0u);
  EXPECT_EQ(setting->GetValue(), 5) << "after the store is gone a setting reads its default";
  setting->SetValue(9);  // dropped: no store
  EXPECT_EQ(setting->GetValue(), 5);
  EXPECT_EQ(RmCreateSettingsCollection(0), -1);

  RmInitSettingsCollection();  // a fresh store; the setting gets a new slot when set
  EXPECT_EQ(setting->GetValue(), 5);
  setting->SetValue(11);
  EXPECT_EQ(setting->GetValue(), 11);
}

TEST_F(StoreTest, SessionDataStartsWithItsInitialValues) {
  tagSESSIONDATA* zero = SessionData(0);
  ASSERT_NE(zero, nullptr);
  // The parent id tells how a collection came about: -2 for collection 0, the source's id for a
  // copy, and -1 when the source did not exist.
  EXPECT_EQ(zero->parentId, -2);
  EXPECT_EQ(zero->ownId, 0);

  const int id = RmCreateSettingsCollection(0);
  ASSERT_EQ(id, 1);
  const tagSESSIONDATA* data = SessionData(id);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->clientInt1, 300);
  EXPECT_EQ(data->clientInt2, 300);
  EXPECT_EQ(data->clientInt3, 0);
  EXPECT_EQ(data->clientShort, 1);
  EXPECT_EQ(data->imgTls[0], -1);
  EXPECT_EQ(data->imgTls[1], 12);
  EXPECT_EQ(data->clientFlag, 1);
  EXPECT_EQ(data->clientValue1, 0u);
  EXPECT_EQ(data->pfnCleanup, nullptr);
  EXPECT_EQ(data->parentId, 0);
  EXPECT_EQ(data->ownId, id);
  for (uint8_t b : data->clientBlock) EXPECT_EQ(b, 0);

  EXPECT_EQ(SessionData(999), nullptr);
  EXPECT_EQ(SessionData(-1), nullptr);
  EXPECT_EQ(SessionValid(id + 1), 0);

  // The third element is a guard: ImgInitTls must write the first two and leave the 5 behind them
  // alone.
  int32_t pair[3] = {5, 5, 5};
  ImgInitTls(pair);
  EXPECT_EQ(pair[0], -1);
  EXPECT_EQ(pair[1], 12);
  EXPECT_EQ(pair[2], 5);
}

TEST_F(StoreTest, ThreadCollectionIdField) {
  // RmSetSID returns the value it replaces. The 0 returned by the next call shows that -1 was
  // stored as 0, while the alias value is kept raw and only reads as 0.
  EXPECT_EQ(RmSetSID(-1), 0);
  EXPECT_EQ(RmGetSID(), 0);
  EXPECT_EQ(RmSetSID(static_cast<int>(0xFAFBFCFDu)), 0);
  EXPECT_EQ(RmGetSID(), 0) << "the alias value reads as collection 0";
  EXPECT_EQ(static_cast<uint32_t>(RmGetSID4Log()), 0xFAFBFCFDu);
  EXPECT_EQ(static_cast<uint32_t>(RmSetSID(3)), 0xFAFBFCFDu) << "the previous raw value comes back";
  EXPECT_EQ(RmGetSID(), 3);
  {
    CSIDSwitch inner(-1);
    EXPECT_EQ(RmGetSID(), 0);
    // The switches nest, so they must end in reverse order: this one puts back 0, then the outer
    // one puts back 3.
    CSIDSwitch deeper(7);
    EXPECT_EQ(RmGetSID(), 7);
  }
  EXPECT_EQ(RmGetSID(), 3);
  // The id belongs to the thread and not to the store, so it is reset here for whatever runs next
  // on this thread.
  RmSetSID(0);
}

TEST_F(StoreTest, FreedRecordIsReused) {
  EXPECT_EQ(RmCreateSettingsCollection(0), 1);
  EXPECT_EQ(RmCreateSettingsCollection(0), 2);
  EXPECT_EQ(RmCreateSettingsCollection(0), 3);
  EXPECT_EQ(RmDeleteSettingsCollection(2), 0u);
  EXPECT_EQ(SessionValid(2), 0);
  EXPECT_EQ(StsRecordCount(), 4u) << "records are never removed from the end";
  // The gap left by 2 is filled before a new record is added. With 0 to 3 all in use again, the
  // creation after it gets 4.
  EXPECT_EQ(RmCreateSettingsCollection(1), 2);
  EXPECT_EQ(SessionData(2)->parentId, 1);
  EXPECT_EQ(RmCreateSettingsCollection(0), 4);
}

int g_cleanupCalls = 0;
int g_cleanupSid = -1;
// The callback takes no arguments, so the results go to globals, and the collection being deleted
// is known only through RmGetSID.
void CountCleanup() {
  ++g_cleanupCalls;
  g_cleanupSid = RmGetSID();
  // A cleanup that deletes its own collection must not run again.
  RmDeleteSettingsCollection(RmGetSID());
}

TEST_F(StoreTest, DeletingIsHarmlessForInvalidIdsAndRunsTheCleanupOnce) {
  auto* text = Add("Del.Text", new CStringSettingData(0, "dflt", nullptr));
  const int id = RmCreateSettingsCollection(0);
  ASSERT_EQ(id, 1);
  {
    CSIDSwitch in(id);
    // Writing here gives collection 1 a text of its own, so its deletion must leave the text seen
    // from collection 0 as it was.
    text->SetValue("private to 1");
  }
  SessionData(id)->pfnCleanup = &CountCleanup;
  RmSetSID(0);
  g_cleanupCalls = 0;
  EXPECT_EQ(RmDeleteSettingsCollection(id), 0u);
  EXPECT_EQ(g_cleanupCalls, 1);
  EXPECT_EQ(g_cleanupSid, id) << "the cleanup runs with the deleted collection current";
  EXPECT_EQ(RmGetSID(), 0) << "the thread's collection is restored";
  EXPECT_EQ(SessionValid(id), 0);

  // The ids are one already deleted, collection 0, a negative one and two that were never created.
  // Each returns 0 like a real deletion, and collection 0 stays valid.
  for (int sid : {id, 0, -1, 999, 5000}) {
    EXPECT_EQ(RmDeleteSettingsCollection(sid), 0u) << sid;
  }
  EXPECT_EQ(g_cleanupCalls, 1);
  EXPECT_EQ(SessionValid(0), 1);
  EXPECT_STREQ(text->GetValue(), "dflt");
}

TEST_F(StoreTest, OneThousandCollectionsAtMost) {
  kVekResetErrors();
  // Collection 0 counts towards the limit, so the loop makes one fewer than kStsMaxCollections and
  // the last id is kStsMaxCollections - 1.
  for (int i = 1; i < kStsMaxCollections; ++i) ASSERT_EQ(RmCreateSettingsCollection(0), i);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, 0u);
  FakeLogModule log(VEKMOD_KERNEL_API);
  EXPECT_EQ(RmCreateSettingsCollection(0), -1);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, STSMN_NOSESSION_ERR);
  std::vector<std::string> errors;
  for (const FakeLogModule::Line& l : log.Take())
    if (l.level == llError) errors.push_back(l.text);
  // The whole line is compared, including the number in brackets and the line end, so a change to
  // any part of the message fails here.
  EXPECT_EQ(errors, std::vector<std::string>{"StsStore(94):error code = 0X8004D90B (STSMN_NOSESSION_ERR) \"\"\n"});

  kVekResetErrors();
  EXPECT_EQ(RmDeleteSettingsCollection(500), 0u);
  // One deletion makes room for exactly one creation, which takes over id 500. The call after the
  // next check fails again because the table is full.
  EXPECT_EQ(RmCreateSettingsCollection(0), 500);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, 0u);
  EXPECT_EQ(RmCreateSettingsCollection(0), -1);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_First, STSMN_NOSESSION_ERR);
}

TEST_F(StoreTest, CreatingWithoutAStoreRecordsTheError) {
  RmQuitSettingsCollection();
  kVekResetErrors();
  EXPECT_EQ(RmCreateSettingsCollection(-1), -1);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, STSMN_NOSESSION_ERR);
  // The error record belongs to the thread and would otherwise still hold this error when the next
  // test looks at it.
  kVekResetErrors();
}

TEST_F(StoreTest, DontInheritSlotStartsAsZeroInANewCollection) {
  auto* plain = Add("Inh.Plain", new CIntSettingData(0, 5));
  auto* own = Add("Inh.Own", new CIntSettingData(STSF_DONTINHERIT, 5));
  plain->SetValue(7);
  own->SetValue(7);
  const int id = RmCreateSettingsCollection(0);
  CSIDSwitch in(id);
  EXPECT_EQ(plain->GetValue(), 7);
  EXPECT_EQ(own->GetValue(), 0) << "neither the source's value nor the default";
}

TEST_F(StoreTest, CreatingFromAMissingSourceStartsFromTheDefaults) {
  auto* plain = Add("Src.Plain", new CIntSettingData(0, 5));
  auto* kept = Add("Src.Kept", new CIntSettingData(STSF_DONTSETTODEFAULT, 5));
  auto* global = Add("Src.Global", new CIntSettingData(STSF_GLOBAL, 5));
  plain->SetValue(7);
  kept->SetValue(7);
  global->SetValue(7);
  // The new collection takes collection 0's values and is then reset to defaults. Plain goes from
  // 7 to 5, the DONTSETTODEFAULT setting is passed over and stays 7, and the GLOBAL one reads 7 in
  // both collections.
  const int id = RmCreateSettingsCollection(5);  // collection 5 does not exist
  ASSERT_EQ(id, 1);
  EXPECT_EQ(SessionData(id)->parentId, -1);
  EXPECT_EQ(RmGetSID(), 0) << "the reset ran in the new collection only";
  EXPECT_EQ(plain->GetValue(), 7);
  CSIDSwitch in(id);
  EXPECT_EQ(plain->GetValue(), 5);
  EXPECT_EQ(kept->GetValue(), 7) << "DONTSETTODEFAULT keeps collection 0's value";
  EXPECT_EQ(global->GetValue(), 7);
}

TEST_F(StoreTest, TextBuffersAreSharedUntilWritten) {
  auto* text = Add("Cow.Text", new CStringSettingData(0, "dflt", nullptr));
  text->SetValue("shared");
  const char* inZero = text->GetValue();
  const int id = RmCreateSettingsCollection(0);
  const char* inNew;
  {
    CSIDSwitch in(id);
    inNew = text->GetValue();
  }
  EXPECT_EQ(inZero, inNew) << "one buffer for both collections";
  {
    CSection values(vek::sts::kCsValues);
    // One reference for each of the two collections. The write below gives the new collection
    // another buffer, which brings this count down to 1.
    EXPECT_EQ(StsBufferRefs(inZero), 2);
  }
  {
    CSIDSwitch in(id);
    text->SetValue("changed");
    EXPECT_STREQ(text->GetValue(), "changed");
  }
  EXPECT_STREQ(text->GetValue(), "shared");
  CSection values(vek::sts::kCsValues);
  EXPECT_EQ(StsBufferRefs(text->GetValue()), 1);
}

TEST_F(StoreTest, GrowthAtTheEndOfTheMap) {
  struct Case {
    int line;
    uint32_t size;  // of the slot that lands in the last two bytes
  };
  // Size 4 at offset 1022 needs bytes up to 1025 and does not fit into 1024. Size 2 ends exactly
  // at 1023, yet the map is expected to grow to 2048 for it as well.
  const Case cases[] = {{__LINE__, 4}, {__LINE__, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Fill 1022 bytes of the first 1024.
    int32_t zero = 0;
    // 255 slots of 4 bytes fill offsets 0 to 1019, so the 2-byte slot after them starts at 1020
    // and leaves 1022 and 1023 free.
    for (int i = 0; i < 255; ++i) ASSERT_NE(AllocSlot(4, &zero, STSMAP_USED), STS_NOSLOT);
    ASSERT_EQ(AllocSlot(2, &zero, STSMAP_USED), 1020u);
    ASSERT_EQ(MapSize(), 1024u);
    int32_t value = 0x11223344;
    EXPECT_EQ(AllocSlot(c.size, &value, STSMAP_USED), 1022u);
    EXPECT_EQ(MapSize(), 2048u);
    // The last byte of the slot is checked, 1025 or 1023, to show that the marking reaches over
    // the old end of the map.
    EXPECT_EQ(MapByte(1022 + c.size - 1), STSMAP_USED);
    int16_t head;
    {
      CSection values(vek::sts::kCsValues);
      std::memcpy(&head, StsGetPointer(0, 1022, nullptr), sizeof head);
    }
    // The first two bytes of 0x11223344 are its low half on a little-endian machine, so both slot
    // sizes give the same result.
    EXPECT_EQ(head, 0x3344);
    // The offsets above hold only for an empty store, so the fixture is taken down and set up
    // again before the next case.
    TearDown();
    SetUp();
  }
}

TEST_F(StoreTest, SlotBytesAreZeroedWhenReleasedAndReallocated) {
  const int other = RmCreateSettingsCollection(0);
  const char* text = "payload";
  uint32_t slot = AllocSlot(8, &text, STSMAP_USED | STSMAP_RELEASABLE | STSMAP_BUFFER);
  ASSERT_NE(slot, STS_NOSLOT);
  EXPECT_NE(SlotAddress(0, slot), nullptr);
  // Allocation fills the slot in every collection, here with the address of one shared buffer.
  EXPECT_EQ(SlotAddress(0, slot), SlotAddress(other, slot));
  EXPECT_TRUE(StsFreeSlot(slot, 8));
  EXPECT_EQ(MapByte(slot), 0);
  // The same bytes as a plain slot without initial value: no stale buffer address.
  uint32_t again = AllocSlot(8, nullptr, STSMAP_USED | STSMAP_RELEASABLE);
  // The test depends on getting the freed bytes back. In a different slot, the null checks below
  // would say nothing about leftover addresses.
  ASSERT_EQ(again, slot);
  EXPECT_EQ(SlotAddress(0, slot), nullptr);
  EXPECT_EQ(SlotAddress(other, slot), nullptr);
  // With a null init the buffer slot holds null in every collection.
  const void* none = nullptr;
  EXPECT_TRUE(StsFreeSlot(again, 8));
  again = AllocSlot(5, &none, STSMAP_USED | STSMAP_RELEASABLE | STSMAP_BUFFER);
  EXPECT_EQ(SlotAddress(0, again), nullptr);
  EXPECT_EQ(SlotAddress(other, again), nullptr);
}

TEST_F(StoreTest, ReleaseAndCopyRules) {
  int32_t five = 5;
  const uint32_t ordinary = AllocSlot(4, &five, STSMAP_USED);
  // Only slots allocated with STSMAP_RELEASABLE can be freed. The refusal must also leave the map
  // byte unchanged.
  EXPECT_FALSE(StsFreeSlot(ordinary, 4)) << "slots of ordinary settings are never released";
  EXPECT_EQ(MapByte(ordinary), STSMAP_USED);
  EXPECT_FALSE(StsFreeSlot(ordinary, 0));
  EXPECT_FALSE(StsFreeSlot(MapSize(), 4));

  const int other = RmCreateSettingsCollection(0);
  {
    CSection values(vek::sts::kCsValues);
    int32_t seven = 7;
    // Collection 0 is changed directly in its block after the other one was made, so the other
    // still holds 5 until StsCopySlot brings over the 7.
    std::memcpy(StsGetPointer(0, ordinary, nullptr), &seven, 4);
  }
  EXPECT_EQ(SlotInt(other, ordinary), 5);
  EXPECT_TRUE(StsCopySlot(0, other, ordinary, 4));
  EXPECT_EQ(SlotInt(other, ordinary), 7);
  EXPECT_FALSE(StsCopySlot(0, 77, ordinary, 4));
  EXPECT_FALSE(StsCopySlot(0, other, MapSize(), 4));

  // A buffer slot copied onto itself keeps its only buffer.
  const char* text = "solo";
  const uint32_t buffer = AllocSlot(5, &text, STSMAP_USED | STSMAP_RELEASABLE | STSMAP_BUFFER);
  {
    CSIDSwitch in(other);
    CSection values(vek::sts::kCsValues);
    void* p = StsGetPointer(other, buffer, nullptr);
    void* shared = StsLoadAddress(p);
    // Releasing the reference and clearing the address belong together. If the address stayed,
    // this collection would still point to a buffer it no longer counts for.
    StsReleaseBuffer(shared);  // collection `other` lets go of the shared buffer
    StsStoreAddress(p, nullptr);
  }
  // The buffer has one reference now. A copy that released the target's buffer before taking the
  // source's would drop it to 0 and lose the text.
  EXPECT_TRUE(StsCopySlot(0, 0, buffer, 0));
  {
    CSection values(vek::sts::kCsValues);
    void* shared = SlotAddress(0, buffer);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(StsBufferRefs(shared), 1);
    EXPECT_STREQ(static_cast<const char*>(shared), "solo");
  }
  EXPECT_TRUE(StsCopySlot(0, other, buffer, 0));
  EXPECT_EQ(SlotAddress(other, buffer), SlotAddress(0, buffer));
  CSection values(vek::sts::kCsValues);
  EXPECT_EQ(StsBufferRefs(SlotAddress(0, buffer)), 2);
}

TEST_F(StoreTest, PointerLookupCodes) {
  int32_t zero = 0;
  const uint32_t slot = AllocSlot(4, &zero, STSMAP_USED);
  struct Case {
    int line;
    int sid;
    uint32_t slot;
    tagSTSIRC code;
  };
  // Collection 1 was never created, slot + 4 lies inside the map but is not allocated, and 100000
  // is past the end of the map.
  const Case cases[] = {
      {__LINE__, 0, slot, STSIRC_OK},          {__LINE__, 1, slot, STSIRC_BADSID},
      {__LINE__, -1, slot, STSIRC_BADSID},     {__LINE__, 0, slot + 4, STSIRC_BADSLOT},
      {__LINE__, 0, 100000, STSIRC_BADSLOT},
  };
  for (const Case& c : cases) {
    // The code starts as a value that no case expects, so a call that failed to write it would be
    // noticed.
    tagSTSIRC code = STSIRC_EXCEPTION;
    CSection values(vek::sts::kCsValues);
    void* p = StsGetPointer(c.sid, c.slot, &code);
    EXPECT_EQ(code, c.code) << c.line;
    EXPECT_EQ(p != nullptr, c.code == STSIRC_OK) << c.line;
  }
  RmQuitSettingsCollection();
  tagSTSIRC code = STSIRC_OK;
  EXPECT_EQ(StsGetPointer(0, slot, &code), nullptr);
  EXPECT_EQ(code, STSIRC_NOSTORE);
}

TEST_F(StoreTest, FailedGrowthLeavesTheStoreAsItWas) {
  auto* setting = Add("Oom.Value", new CIntSettingData(0, 5));
  vek::HeapCalls& heap = vek::heap_calls();
  // The reference leads to the table the heap functions are called through, so the replacement
  // stays in force until the defaults are assigned back. That happens before the checks, which
  // then run with a working heap.
  heap.calloc = [](size_t, size_t) -> void* { return nullptr; };
  setting->SetValue(7);  // the first slot needs the first 1024 bytes
  heap = vek::default_heap_calls();
  EXPECT_EQ(MapSize(), 0u);
  EXPECT_EQ(setting->GetValue(), 5) << "the write was dropped";
  setting->SetValue(8);
  EXPECT_EQ(setting->GetValue(), 8);
}

TEST_F(StoreTest, ACollectionWhoseBlockCannotBeMadeIsNotCreated) {
  auto* setting = Add("Oom.Block", new CIntSettingData(0, 5));
  setting->SetValue(6);  // the store has bytes now
  kVekResetErrors();
  vek::HeapCalls& heap = vek::heap_calls();
  heap.calloc = [](size_t, size_t) -> void* { return nullptr; };
  const int id = RmCreateSettingsCollection(0);
  heap = vek::default_heap_calls();
  EXPECT_EQ(id, -1);
  EXPECT_EQ(GetRmTLSData()->m_Error.m_Last, STSMN_NOSESSION_ERR);
  // The failed creation must not leave a half-made collection behind. Id 1 stays invalid and is
  // handed out by the next call.
  EXPECT_EQ(SessionValid(1), 0);
  EXPECT_EQ(RmCreateSettingsCollection(0), 1) << "the record is used by the next creation";
  CSIDSwitch in(1);
  EXPECT_EQ(setting->GetValue(), 6);
  kVekResetErrors();
}

TEST_F(StoreTest, CollectionsOfTwoThreadsStayApart) {
  auto* setting = Add("Thr.Value", new CIntSettingData(0, 5));
  auto* text = Add("Thr.Text", new CStringSettingData(0, "", nullptr));
  const int first = RmCreateSettingsCollection(0);
  const int second = RmCreateSettingsCollection(0);
  auto worker = [&](int sid, int base, bool* ok) {
    // The id is set per thread, so the same two setting objects lead each worker to the values of
    // its own collection.
    RmSetSID(sid);
    *ok = true;
    for (int i = 0; i < 2000; ++i) {
      setting->SetValue(base + i);
      std::string mine = std::to_string(base + i);
      text->SetValue(mine.c_str());
      std::string read;
      // A mismatch is only noted in the worker's own flag, which the main thread reads after join.
      if (setting->GetValue() != base + i || !text->GetValueCopy(read) || read != mine) *ok = false;
    }
  };
  bool ok1 = false;
  bool ok2 = false;
  // The ranges 100000 to 101999 and 200000 to 201999 do not overlap, so a value that leaked from
  // the other collection cannot pass as the thread's own.
  std::thread t1(worker, first, 100000, &ok1);
  std::thread t2(worker, second, 200000, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
  EXPECT_EQ(setting->GetValue(), 5);
  CSIDSwitch in(first);
  // The last value written, 101999, is still there after its thread has ended, because it belongs
  // to the collection and not to the thread.
  EXPECT_EQ(setting->GetValue(), 100000 + 1999);
}

}  // namespace
