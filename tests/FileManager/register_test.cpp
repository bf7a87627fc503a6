// The file register (share rules, handle records, keys, lock records, handle ids)
// and the memory-file register, alone and as the streams of one or two processes
// meet them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "BackendUtil.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "StreamPeer.h"
#include "runtime/RmHeap.h"

namespace {

constexpr uint32_t R = FM_READ, W = FM_WRITE, RW = FM_RDWR, C = FM_CREATE;
constexpr uint32_t DN = FM_SHARE_DENY_NONE, DR = FM_SHARE_DENY_READ, DW = FM_SHARE_DENY_WRITE,
                   EX = FM_SHARE_EXCLUSIVE;

class Register : public FMFixture {
 protected:
  CFMManager& Manager() { return *CFMManager::Instance(); }
};

// A handle of the plain kind, named and opened with mode, as a back-end leaves it.
std::unique_ptr<CNormalFileHandle> Handle(const std::u16string& name, uint32_t mode) {
  auto h = std::make_unique<CNormalFileHandle>(CFMManager::NewHandleId());
  h->SetOpenState(name, mode, 17, nullptr);
  return h;
}

TEST(ShareRules, SecondOpenAgainstTheCountsOfTheFirst) {
  struct Case {
    int line;
    uint32_t first, second;
    bool allowed;
  };
  const Case kCases[] = {
      {__LINE__, R | DW, W, false},
      {__LINE__, R | DW, R, true},
      {__LINE__, R | DW, R | DR, false},
      {__LINE__, R | DW, R | EX, false},
      {__LINE__, RW | DR, R, false},
      {__LINE__, RW | DR, RW, false},
      {__LINE__, RW | DR, W, true},          // a writer is no reader
      {__LINE__, W | C | DN, R | DW, true},  // access byte 0x5 counts no writer
      {__LINE__, W | DN, R | DW, false},
      {__LINE__, R, R | DR, false},  // no share flag: deny none
      {__LINE__, R | DN, W | DN, true},
      {__LINE__, R | EX, R | DN, false},
      {__LINE__, R | EX, 0, false},
      {__LINE__, W, R | DR, true},           // the deny-read test looks at readers only
      {__LINE__, R | W | DN, R | DW, true},  // access byte 0x6 counts nothing
      {__LINE__, R | DR | DW, W, true},      // two share flags: no share value counted
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    CShareInfo counts;
    counts.Count(c.first, +1);
    EXPECT_EQ(c.allowed, counts.Allows(c.second));
    counts.Count(c.first, -1);
    EXPECT_EQ(CShareInfo().Allows(c.second), counts.Allows(c.second));  // counted out again
  }
}

TEST_F(Register, FirstOpenIsAlwaysAllowedAndCountsGoWithTheirHandles) {
  CFileRegisterEX reg;
  EXPECT_TRUE(reg.CanOpen(u"/f", R | EX));
  EXPECT_EQ(FILE_ERR, CodeOf([&] { reg.RegisterOpen(u"/f", R); }));
  reg.UnregisterOpen(u"/f", R);  // nothing to count out
  auto a = Handle(u"/f", R | EX);
  reg.AddHandle(u"/f", *a);
  reg.RegisterOpen(u"/f", a->Mode());
  EXPECT_FALSE(reg.CanOpen(u"/f", R | DN));
  EXPECT_TRUE(reg.CanOpen(u"/g", R | EX));
  reg.RemoveHandle(u"/f", *a);
  EXPECT_EQ(0u, reg.GetHandleCount(u"/f"));
  EXPECT_TRUE(reg.CanOpen(u"/f", R | EX));  // the entry went with its counters
}

TEST_F(Register, HandleRecordsCountRegistrationsOfOneId) {
  CFileRegisterEX reg;
  auto a = Handle(u"/f", R | DN);
  auto b = Handle(u"/f", R | DN);
  reg.AddHandle(u"/f", *a);
  reg.AddHandle(u"/f", *a);
  EXPECT_EQ(1u, reg.GetHandleCount(u"/f"));
  reg.AddHandle(u"/f", *b);
  EXPECT_EQ(2u, reg.GetHandleCount(u"/f"));
  reg.RemoveHandle(u"/f", *a);
  EXPECT_EQ(2u, reg.GetHandleCount(u"/f"));  // a is still registered once
  reg.RemoveHandle(u"/f", *a);
  EXPECT_EQ(1u, reg.GetHandleCount(u"/f"));
  reg.RemoveHandle(u"/f", *a);  // unknown id: nothing
  EXPECT_EQ(1u, reg.GetHandleCount(u"/f"));
  reg.RemoveHandle(u"/f", *b);
  EXPECT_EQ(0u, reg.GetHandleCount(u"/f"));
}

TEST_F(Register, KeysFoldCaseOnlyWhereNamesIgnoreIt) {
  struct Case {
    int line;
    const char16_t* registered;
    const char16_t* asked;
    bool same;
  };
  const Case kCases[] = {
      {__LINE__, u"|/d/f", u"/d/f", true},
      {__LINE__, u"/d/f", u"|/d/f", true},
      {__LINE__, u"/d/F", u"/d/f", false},  // plain names keep their case, as on disk
      {__LINE__, u"*Buffer", u"*BUFFER", true},
      {__LINE__, u"|*Buffer", u"*buffer", true},
      {__LINE__, u"/d/x.cmp|Store|Doc", u"/d/x.cmp|store|DOC", true},
      {__LINE__, u"/d/X.cmp|s|d", u"/d/x.cmp|s|d", false},
      {__LINE__, u"/d/f", u"/d/f/", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    auto h = Handle(c.registered, R | EX);
    Manager().AddHandle(c.registered, h.get());
    EXPECT_EQ(c.same ? 1u : 0u, Manager().GetHandleCount(c.asked));
    Manager().RemoveHandle(c.asked, h.get());
    EXPECT_EQ(c.same ? 0u : 1u, Manager().GetHandleCount(c.registered));
    Manager().RemoveHandle(c.registered, h.get());
  }
  // A key of any length is served whole: two long paths that differ only at the
  // end stay two entries.
  const std::u16string stem = u"/" + std::u16string(3000, u'a');
  auto h = Handle(stem + u"1", R);
  Manager().AddHandle(h->Name(), h.get());
  EXPECT_EQ(1u, Manager().GetHandleCount(stem + u"1"));
  EXPECT_EQ(0u, Manager().GetHandleCount(stem + u"2"));
  Manager().RemoveHandle(h->Name(), h.get());
}

TEST_F(Register, IdsStartAtOneAndCountEveryHandleMadeClonesIncluded) {
  // The fixture started a fresh register.
  EXPECT_EQ(1u, CFMManager::NewHandleId());
  Make("f", "x");
  CFMStreamExcp s(WPath("f").c_str(), FM_READ | DN);  // the handle (2) and the register's copy (3)
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(4u, CFMManager::NewHandleId());
  ASSERT_EQ(0u, StopFileManager());
  ASSERT_EQ(0u, StartFileManager());
  EXPECT_EQ(1u, CFMManager::NewHandleId());
}

TEST_F(Register, LockRecords) {
  uint64_t id = 77;
  EXPECT_EQ(nullptr, Manager().GetLockRecord(u"/f", id));
  EXPECT_EQ(77u, id);  // no entry: untouched
  CLockRecord record;
  record.length = 10;
  record.id = 5;
  record.mutex = &record;
  EXPECT_EQ(FILE_ERR, CodeOf([&] { Manager().SetLockRecord(u"/f", record); }));
  EXPECT_EQ(FILE_ERR, CodeOf([&] { Manager().ClearLockRecord(u"/f"); }));
  auto h = Handle(u"/f", R | DN);
  Manager().AddHandle(u"/f", h.get());
  EXPECT_EQ(nullptr, Manager().GetLockRecord(u"/f", id));
  EXPECT_EQ(0u, id);
  Manager().SetLockRecord(u"|/f", record);
  EXPECT_EQ(&record, Manager().GetLockRecord(u"/f", id));
  EXPECT_EQ(5u, id);
  Manager().ClearLockRecord(u"/f");
  EXPECT_EQ(nullptr, Manager().GetLockRecord(u"/f", id));
  EXPECT_EQ(0u, id);
  Manager().RemoveHandle(u"/f", h.get());
}

TEST_F(Register, FirstHandleOnlyForCompoundPaths) {
  const std::u16string element = u"/d/x.cmp|s|doc";
  auto a = Handle(element, R | DN);
  auto b = Handle(element, R | DN);
  Manager().AddHandle(element, a.get());
  Manager().AddHandle(element, b.get());
  CFileHandle* first = Manager().GetFirstHandle(element);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(a->Id(), first->Id());
  EXPECT_NE(a.get(), first);  // the register's own copy
  EXPECT_EQ(element, first->Name());
  EXPECT_EQ(nullptr, first->ParentHandle());
  Manager().RemoveHandle(element, a.get());  // the cursor's next record stays valid
  EXPECT_EQ(b->Id(), Manager().GetFirstHandle(element)->Id());
  Manager().RemoveHandle(element, b.get());
  EXPECT_EQ(nullptr, Manager().GetFirstHandle(element));

  auto plain = Handle(u"/d/plain", R | DN);
  Manager().AddHandle(plain->Name(), plain.get());
  EXPECT_EQ(nullptr, Manager().GetFirstHandle(plain->Name()));
  Manager().RemoveHandle(plain->Name(), plain.get());
}

TEST_F(Register, StreamsRegisterTheirParentChainAndLeaveNothingAtClose) {
  const std::u16string file = WPath("dir/sub/file.bin");
  CFMStreamExcp s(file.c_str(), FM_WRITE | FM_OPEN_OR_CREATE | DN);
  ASSERT_TRUE(s.IsOpen());
  EXPECT_EQ(1u, Manager().GetHandleCount(file));
  EXPECT_EQ(1u, Manager().GetHandleCount(WPath("dir/sub/")));
  EXPECT_EQ(1u, Manager().GetHandleCount(WPath("dir/")));
  CFMStreamExcp clone;
  s.Clone(clone);
  EXPECT_EQ(2u, Manager().GetHandleCount(file));
  // The open-or-create walk names the file as a plain open does: one entry.
  CFMStreamExcp plain(file.c_str(), FM_READ | DN);
  EXPECT_EQ(3u, Manager().GetHandleCount(file));
  s.Close();
  clone.Close();
  plain.Close();
  EXPECT_EQ(0u, Manager().GetHandleCount(file));
  EXPECT_EQ(0u, Manager().GetHandleCount(WPath("dir/sub/")));
  EXPECT_EQ(0u, Manager().GetHandleCount(WPath("dir/")));
  // Unchecked streams register nothing.
  CFMStreamExcp unchecked(file.c_str(), FM_READ | DN, FM_INTERNAL);
  ASSERT_TRUE(unchecked.IsOpen());
  EXPECT_EQ(0u, Manager().GetHandleCount(file));
}

// The share table as two streams of this process meet it: the register refuses
// with FILE_SHARE_ERR before the back-end is reached; what the register lets
// through, the back-end's own share rule may still refuse (FILE_ACCESS_ERR).
TEST_F(Register, ShareModesBetweenStreamsOfTheProcess) {
  struct Case {
    int line;
    uint32_t first, second;
    _FM_ERROR code;
  };
  const Case kCases[] = {
      {__LINE__, R | DW, W, FILE_SHARE_ERR},           {__LINE__, R | DW, R, 0},
      {__LINE__, R | DW, R | DR, FILE_SHARE_ERR},      {__LINE__, R | DW, R | EX, FILE_SHARE_ERR},
      {__LINE__, RW | DR, R, FILE_SHARE_ERR},          {__LINE__, RW | DR, RW, FILE_SHARE_ERR},
      {__LINE__, R | EX, R | DN, FILE_SHARE_ERR},      {__LINE__, R, R | DN, 0},
      {__LINE__, R | DN, C, FILE_ACCESS_ERR},           // an open file is not created over
      {__LINE__, R | DN, W | C | DR, FILE_SHARE_ERR},   // with FM_WRITE: the share rules
      {__LINE__, W | C | DN, R | DW, FILE_ACCESS_ERR},  // the register lets it by, the file does not
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Make("s", "content");
    CFMStream first(WPath("s").c_str(), c.first);
    ASSERT_EQ(0u, first.GetLastError());
    CFMStream second;
    EXPECT_EQ(c.code, second.Open(WPath("s").c_str(), c.second));
    EXPECT_EQ(c.code == 0, second.IsOpen());
    second.Close();
    if ((c.first & C) == 0) {
      EXPECT_EQ("content", Content("s"));  // nothing refused was emptied
    }
    if (c.code == FILE_SHARE_ERR) {
      first.Close();
      EXPECT_EQ(0u, second.Open(WPath("s").c_str(), c.second));  // released at close
    }
  }
}

// Between two processes only the back-end's share rule is there to meet (each
// process has its own register): refusals come back as FILE_ACCESS_ERR.
TEST_F(Register, ShareModesBetweenProcesses) {
  struct Case {
    int line;
    uint32_t first, second;
    _FM_ERROR code;
  };
  const Case kCases[] = {
      {__LINE__, R | DW, W, FILE_ACCESS_ERR},
      {__LINE__, R | DW, R, 0},
      {__LINE__, R | DW, R | DR, FILE_ACCESS_ERR},
      {__LINE__, R | DW, R | EX, FILE_ACCESS_ERR},
      {__LINE__, RW | DR, R, FILE_ACCESS_ERR},
      {__LINE__, R | EX, R | DN, FILE_ACCESS_ERR},
      {__LINE__, R | DN, RW | DN, 0},
      {__LINE__, R | DW, W | C, FILE_ACCESS_ERR},
  };
  Make("p", "content");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    CStreamPeer peer;
    ASSERT_TRUE(peer.Ready());
    ASSERT_EQ(0u, peer.Open(c.first, Path("p")));
    CFMStream here;
    EXPECT_EQ(c.code, here.Open(WPath("p").c_str(), c.second));
    here.Close();
    EXPECT_EQ("content", Content("p"));
    if (c.code != 0) {
      peer.Kill();  // the kernel releases what a dead peer held
      EXPECT_EQ(0u, here.Open(WPath("p").c_str(), c.second));
    }
  }
}

TEST_F(Register, FilesOpenInAnotherProcessAreNotRemoved) {
  std::filesystem::create_directory(Path("d"));
  Make("d/held", "keep");
  CStreamPeer peer;
  ASSERT_TRUE(peer.Ready());
  ASSERT_EQ(0u, peer.Open(R | DN, Path("d/held")));
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStream(WPath("d/held").c_str(), false));
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStorage((WPath("d") + u"/").c_str(), false));
  EXPECT_EQ("keep", Content("d/held"));
  peer.End();
  EXPECT_EQ(0u, CFMUtil::RemoveStorage((WPath("d") + u"/").c_str(), false));
  EXPECT_FALSE(Exists("d"));
}

TEST_F(Register, MemoryFileRegister) {
  CMemInformation* info = CMemInformation::Create();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(4096u, info->m_capacity);
  EXPECT_EQ(0u, info->m_size);
  EXPECT_EQ(0, info->m_mapCount);
  EXPECT_EQ(nullptr, info->m_mapped);
  EXPECT_TRUE(info->m_name.empty());
  const unsigned char zero[4096] = {};
  EXPECT_EQ(0, std::memcmp(zero, info->m_block, sizeof zero));

  EXPECT_FALSE(Manager().IsExistingMemFile(u"*Buffer"));
  ASSERT_TRUE(Manager().AddMemFile(u"*Buffer", info));
  EXPECT_EQ(info, Manager().FindMemFile(u"*BUFFER"));
  CMemInformation* other = CMemInformation::Create();
  EXPECT_FALSE(Manager().AddMemFile(u"*buffer", other));  // the existing entry stays
  EXPECT_EQ(info, Manager().FindMemFile(u"*buffer"));
  other->FreeBlock();
  delete other;

  Manager().SetMemFileSize(u"*buffer", 123);
  EXPECT_EQ(123u, Manager().GetMemFileSize(u"*BuFfEr"));
  EXPECT_EQ(0u, Manager().GetMemFileSize(u"*missing"));
  Manager().SetMemFileSize(u"*missing", 5);
  EXPECT_FALSE(Manager().IsExistingMemFile(u"*missing"));

  info->m_mapCount = 1;  // a handle maps it: it stays
  Manager().RemoveMemFile(u"*buffer");
  EXPECT_TRUE(Manager().IsExistingMemFile(u"*buffer"));
  info->m_mapCount = 0;
  unsigned char* block = info->m_block;
  Manager().RemoveMemFile(u"*buffer");
  EXPECT_FALSE(Manager().IsExistingMemFile(u"*buffer"));
  Manager().RemoveMemFile(u"*buffer");  // unknown: nothing
  vek::heap_calls().free(block);        // the block was not the register's to free
}

TEST_F(Register, MemoryFileEntryWithoutMemory) {
  static int calls;
  calls = 0;
  vek::heap_calls().calloc = [](size_t, size_t) -> void* {
    ++calls;
    return nullptr;
  };
  CMemInformation* info = CMemInformation::Create();
  vek::heap_calls() = vek::default_heap_calls();
  EXPECT_EQ(nullptr, info);
  EXPECT_EQ(1, calls);
}

TEST_F(Register, StoppedRegistersAnswerEmptyAndRefuseAdditions) {
  ASSERT_EQ(0u, StopFileManager());
  auto h = std::make_unique<CNormalFileHandle>(1);
  h->SetOpenState(u"/f", R, 17, nullptr);
  uint64_t id = 9;
  EXPECT_EQ(0u, Manager().GetHandleCount(u"/f"));
  EXPECT_TRUE(Manager().CanOpen(u"/f", R | EX));
  EXPECT_EQ(nullptr, Manager().GetLockRecord(u"/f", id));
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([&] { Manager().AddHandle(u"/f", h.get()); }));
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([&] { Manager().RegisterOpen(u"/f", R); }));
  EXPECT_EQ(0u, CodeOf([&] {
              Manager().UnregisterOpen(u"/f", R);
              Manager().RemoveHandle(u"/f", h.get());
              Manager().RemoveMemFile(u"*m");
            }));
  EXPECT_EQ(nullptr, Manager().FindMemFile(u"*m"));
  EXPECT_EQ(FILE_INIT_ERR, CodeOf([&] { Manager().AddMemFile(u"*m", nullptr); }));
  ASSERT_EQ(0u, StartFileManager());
}

}  // namespace
