// The call validators: access rights of the open mode, missing handles, path
// kinds, sharing, locked files, open elements and stream transfers, in their
// checked and inactive forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "BackendUtil.h"
#include "Engine/Include/FMStream.h"
#include "Engine/Include/FMUtil.h"
#include "FMFixture.h"
#include "FileManager/CCheck.h"
#include "FileManager/CPath.h"

namespace {

// The handles here are set up by hand and no file is opened through them, so the checks see
// nothing but the name, mode, kind and registration a test chose.
class Check : public FMFixture {
 protected:
  // A plain-kind handle named name, opened with mode and kind, as a back-end
  // leaves it; registered with the file register when asked.
  CNormalFileHandle* Handle(const std::u16string& name, uint32_t mode, uint32_t kind = 17,
                            bool registered = false) {
    // Held by unique_ptr, so a pointer returned earlier stays valid when the vector grows.
    m_handles.push_back(std::make_unique<CNormalFileHandle>(CFMManager::NewHandleId()));
    CNormalFileHandle* h = m_handles.back().get();
    h->SetOpenState(name, mode, kind, nullptr);
    if (registered) {
      // An open is known in two places: the handle under its name, and the share mode counted for
      // that name. TearDown has to undo both.
      CFMManager::Instance()->AddHandle(name, h);
      CFMManager::Instance()->RegisterOpen(name, mode);
    }
    return h;
  }
  void TearDown() override {
    for (auto& h : m_handles) {
      // The manager is shared by the whole process: an entry left here would count against opens
      // in later tests and point to a destroyed handle. The entries therefore go before the
      // handles are freed.
      CFMManager::Instance()->UnregisterOpen(h->Name(), h->Mode());
      CFMManager::Instance()->RemoveHandle(h->Name(), h.get());
    }
    m_handles.clear();
    FMFixture::TearDown();
  }

  std::vector<std::unique_ptr<CNormalFileHandle>> m_handles;
};

TEST_F(Check, AccessRightsOfTheOpenMode) {
  struct Case {
    int line;
    uint32_t mode;
    _FM_ERROR read, write, seek, commit;
  };
  constexpr _FM_ERROR A = FILE_ACCESS_ERR;
  // The columns after the mode are the results of read, write, seek and commit. Commit asks for no
  // access right, so it passes in each row.
  const Case kCases[] = {
      {__LINE__, FM_READ, 0, A, 0, 0},   {__LINE__, FM_WRITE, 0, 0, 0, 0},   // a writer may read
      {__LINE__, FM_RDWR, 0, 0, 0, 0},   {__LINE__, FM_APPEND, A, A, A, 0},  // no access flag at all
      {__LINE__, FM_CREATE, A, A, A, 0}, {__LINE__, FM_READ | FM_APPEND | FM_SHARE_DENY_NONE, 0, A, 0, 0},
  };
  CCheckStream check;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    CNormalFileHandle* h = Handle(WPath("f"), c.mode);
    EXPECT_EQ(c.read, CodeOf([&] { check.CheckRead(h, nullptr); }));
    EXPECT_EQ(c.write, CodeOf([&] { check.CheckWrite(h, nullptr); }));
    EXPECT_EQ(c.seek, CodeOf([&] { check.CheckSeek(h, nullptr); }));
    EXPECT_EQ(c.commit, CodeOf([&] { check.CheckCommit(h, nullptr); }));
  }
}

// Every check that takes a handle refuses a missing one; the inactive forms check
// nothing but the handle itself.
TEST_F(Check, MissingHandles) {
  CCheckStream checked;
  CCheckStreamNO inactive;
  CCheckStorage storage;
  CCheckStorageNO storageNo;
  CNormalFileHandle* h = Handle(WPath("f"), FM_RDWR);
  struct Case {
    int line;
    std::function<void(CCheckStream&)> stream;
    // True just for CheckHandle, which stays active in the inactive form.
    bool inactiveRefuses;
  };
  const Case kCases[] = {
      {__LINE__, [](CCheckStream& c) { c.CheckHandle(nullptr, nullptr); }, true},
      {__LINE__, [](CCheckStream& c) { c.CheckRead(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckWrite(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckSeek(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckCommit(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckLock(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckUnlock(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckClone(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckOpenAtOffset(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckGetStorage(nullptr, nullptr); }, false},
      {__LINE__, [](CCheckStream& c) { c.CheckGetMemFilePtr(nullptr, nullptr); }, false},
      {__LINE__, [h](CCheckStream& c) { c.CheckCopyTo(h, nullptr, nullptr); }, false},
      {__LINE__, [h](CCheckStream& c) { c.CheckCopyTo(nullptr, h, nullptr); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The same call runs against both forms through the base class reference; CodeOf gives 0 when
    // nothing is thrown.
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { c.stream(checked); }));
    EXPECT_EQ(c.inactiveRefuses ? FILE_ACCESS_ERR : 0u, CodeOf([&] { c.stream(inactive); }));
  }
  // An inactive check has no mutex to offer even for a valid handle, so callers must accept null
  // here.
  EXPECT_EQ(nullptr, inactive.CheckLock(h, nullptr));
  EXPECT_EQ(nullptr, inactive.CheckUnlock(h, nullptr));
  EXPECT_EQ(nullptr, inactive.GetLockMutex(h, nullptr));

  const struct {
    int line;
    std::function<void(CCheckStorage&)> call;
  } kStorageCases[] = {
      {__LINE__, [](CCheckStorage& c) { c.CheckOpenStream(nullptr, u"x", FM_READ, nullptr); }},
      {__LINE__, [](CCheckStorage& c) { c.CheckOpenStorage(nullptr, u"x", FM_READ, nullptr); }},
      {__LINE__, [h](CCheckStorage& c) { c.CheckCopyTo(h, nullptr, nullptr); }},
      {__LINE__, [h](CCheckStorage& c) { c.CheckMoveElementTo(h, u"x", nullptr, nullptr); }},
      {__LINE__, [h](CCheckStorage& c) { c.CheckMoveElementTo(nullptr, u"x", h, nullptr); }},
      {__LINE__, [](CCheckStorage& c) { c.CheckRemoveElement(nullptr, u"x", nullptr); }},
      {__LINE__, [](CCheckStorage& c) { c.CheckRenameElement(nullptr, u"x", nullptr); }},
      {__LINE__, [](CCheckStorage& c) { c.CheckGetParentStorage(nullptr, nullptr); }},
  };
  for (const auto& c : kStorageCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { c.call(storage); }));
    EXPECT_EQ(0u, CodeOf([&] { c.call(storageNo); }));
  }
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { storageNo.CheckHandle(nullptr, nullptr); }));
}

TEST_F(Check, OpenChecksPathKindsAndSharing) {
  CCheckStream stream;
  CCheckStorage storage;
  CPath folder(WPath("d/").c_str());
  CPath file(WPath("f").c_str());
  // The trailing separator decides the kind of path: "d/" is no stream and "f" is no storage,
  // whatever the disk holds.
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { stream.CheckOpen(folder, FM_READ, nullptr); }));
  EXPECT_EQ(FILE_SYNTAX_ERR, CodeOf([&] { storage.CheckOpen(file, FM_READ, nullptr); }));
  EXPECT_EQ(0u, CodeOf([&] { storage.CheckOpen(folder, FM_READ, nullptr); }));
  EXPECT_EQ(0u, CodeOf([&] { stream.CheckOpen(file, FM_CREATE, nullptr); }));  // a first open: anything goes
  // From here on both names count as open, which is what turns the same calls into refusals below.
  Handle(WPath("f"), FM_READ | FM_SHARE_DENY_WRITE, 17, true);
  Handle(WPath("d/"), FM_READ | FM_SHARE_EXCLUSIVE, 33, true);
  struct Case {
    int line;
    uint32_t mode;
    _FM_ERROR code;
  };
  const Case kCases[] = {
      {__LINE__, FM_CREATE, FILE_ACCESS_ERR},  // an open file is not created over
      {__LINE__, FM_CREATE | FM_WRITE, 0},     // counts no writer: the share rules let it by
      {__LINE__, FM_WRITE, FILE_SHARE_ERR},
      {__LINE__, FM_READ, 0},
      {__LINE__, FM_READ | FM_SHARE_EXCLUSIVE, FILE_SHARE_ERR},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.code, CodeOf([&] { stream.CheckOpen(file, c.mode, nullptr); }));
  }
  // The folder passed with this same mode above; the exclusive open registered since then is the
  // only difference.
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { storage.CheckOpen(folder, FM_READ, nullptr); }));
  CCheckStreamNO inactive;
  // The checked form refused this very open with FILE_SHARE_ERR in the table above.
  EXPECT_EQ(0u, CodeOf([&] { inactive.CheckOpen(file, FM_WRITE, nullptr); }));
}

TEST_F(Check, ChildrenAndElementsOfAStorage) {
  CCheckStorage storage;
  CNormalFileHandle* dir = Handle(WPath("d/"), FM_READ, 33);
  Handle(WPath("d/open"), FM_READ | FM_SHARE_EXCLUSIVE, 17, true);
  Handle(WPath("d/sub/"), FM_READ | FM_SHARE_EXCLUSIVE, 33, true);
  // The folder's name and the element join to the full path "d/open", the name under which the
  // exclusive open is registered.
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { storage.CheckOpenStream(dir, u"open", FM_READ, nullptr); }));
  EXPECT_EQ(0u, CodeOf([&] { storage.CheckOpenStream(dir, u"other", FM_READ, nullptr); }));
  // A child storage's full name ends in the separator, as its handle's does.
  EXPECT_EQ(FILE_SHARE_ERR, CodeOf([&] { storage.CheckOpenStorage(dir, u"sub", FM_READ, nullptr); }));
  // As a storage the name becomes "d/open/", and nothing is registered under that, so the open
  // stream of nearly the same name does not matter.
  EXPECT_EQ(0u, CodeOf([&] { storage.CheckOpenStorage(dir, u"open", FM_READ, nullptr); }));
  // Removing, renaming and moving do not weigh share modes against each other: an element that is
  // open is refused with FILE_ACCESS_ERR.
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { storage.CheckRemoveElement(dir, u"open", nullptr); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { storage.CheckRenameElement(dir, u"open", nullptr); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { storage.CheckMoveElementTo(dir, u"open", dir, nullptr); }));
  EXPECT_EQ(0u, CodeOf([&] { storage.CheckRemoveElement(dir, u"closed", nullptr); }));
  EXPECT_EQ(0u, CodeOf([&] { storage.CheckMoveElementTo(dir, u"closed", dir, nullptr); }));
  // A memory-file handle has no children.
  CNormalFileHandle* memory = Handle(u"*m", FM_READ, 20);
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { storage.CheckOpenStream(memory, u"x", FM_READ, nullptr); }));
}

// A compound file registers its root storage as "file|" and its elements below
// it, never the file's own name; the file is still open to every removal, move
// and rename by its name, and to the tree removal of its folder.
TEST_F(Check, ACompoundFileIsOpenWhileItsRootIs) {
  std::filesystem::create_directories(Path("d"));
  const std::u16string file = WPath("d/c.cmp");
  CFMStreamExcp s((file + u"|s").c_str(), FM_RDWR | FM_OPEN_OR_CREATE);
  ASSERT_EQ(5u, s.Write("hello", 5));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { CheckElementNotOpen(file); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { CheckElementNotOpen(u"|" + file); }));
  EXPECT_EQ(0u, CodeOf([&] { CheckElementNotOpen(WPath("d/c.cm")); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::RemoveStream(file.c_str(), false));
  EXPECT_EQ(FILE_ACCESS_ERR, CFMUtil::MoveStream(WPath("moved").c_str(), file.c_str()));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { PlainBackend().Remove((WPath("d") + u"/").c_str(), nullptr, false); }));
  EXPECT_TRUE(Exists("d/c.cmp"));
  s.Close();
  EXPECT_EQ(0u, CodeOf([&] { CheckElementNotOpen(file); }));
  EXPECT_EQ(0u, CFMUtil::RemoveStream(file.c_str(), false));
  EXPECT_FALSE(Exists("d/c.cmp"));
}

TEST_F(Check, LockAndUnlockChecks) {
  CCheckStream check;
  CNormalFileHandle* a = Handle(WPath("f"), FM_RDWR | FM_SHARE_DENY_NONE, 17, true);
  CNormalFileHandle* b = Handle(WPath("f"), FM_RDWR | FM_SHARE_DENY_NONE, 17, true);
  // Registered directly, without a share check, so an exclusive handle can stand beside two others
  // on the same file.
  CNormalFileHandle* sole = Handle(WPath("f"), FM_RDWR | FM_SHARE_EXCLUSIVE, 17, true);
  EXPECT_EQ(nullptr, check.GetLockMutex(a, nullptr));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { check.CheckUnlock(a, nullptr); }));  // no lock record
  // Hands back a mutex but records nothing: until SetLockRecord runs below, the file does not
  // count as locked.
  void* mutex = check.CheckLock(a, nullptr);
  ASSERT_NE(nullptr, mutex);
  CLockRecord record;
  // The id names the owner of the lock and is what later tells one handle from another on the same
  // file.
  record.id = a->Id();
  record.mutex = mutex;
  CFMManager::Instance()->SetLockRecord(a->Name(), record);
  // The record is kept by file name, so another handle on the file finds the first handle's mutex.
  EXPECT_EQ(mutex, check.GetLockMutex(b, nullptr));
  EXPECT_EQ(nullptr, check.GetLockMutex(sole, nullptr));  // a sole user skips the lock
  // Locking a file that is already locked and unlocking another handle's lock fail with different
  // codes.
  EXPECT_EQ(FILE_LOCKVIOLATION_ERR, CodeOf([&] { check.CheckLock(b, nullptr); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { check.CheckUnlock(b, nullptr); }));  // not b's lock
  EXPECT_EQ(mutex, check.CheckUnlock(a, nullptr));
  // CheckUnlock only returned the mutex. The record is cleared before the mutex is closed, so it
  // never refers to a closed one.
  CFMManager::Instance()->ClearLockRecord(a->Name());
  CFMManager::Instance()->CloseMutexHandle(mutex);
}

TEST_F(Check, MemoryBlockPointerOnlyForMemoryFileStreams) {
  CCheckStream check;
  EXPECT_EQ(FILE_ACCESS_ERR,
            CodeOf([&] { check.CheckGetMemFilePtr(Handle(WPath("f"), FM_READ, 17), nullptr); }));
  // The handle's kind decides: 20 is that of a memory-file stream, 17 that of a plain file.
  EXPECT_EQ(0u, CodeOf([&] { check.CheckGetMemFilePtr(Handle(u"*m", FM_READ, 20), nullptr); }));
}

TEST_F(Check, StreamTransfers) {
  Make("src", "x");
  struct Case {
    int line;
    std::u16string source, destination;
    _FM_ERROR code;
  };
  const Case kCases[] = {
      {__LINE__, WPath("src"), WPath("dst"), 0},
      {__LINE__, WPath("d/"), WPath("dst"), FILE_ACCESS_ERR},
      {__LINE__, WPath("src"), WPath("d/"), FILE_ACCESS_ERR},
      {__LINE__, WPath("src"), WPath("src"), FILE_ACCESS_ERR},
      {__LINE__, WPath("src"), WPath("x/../src"), FILE_ACCESS_ERR},  // the same full path
      {__LINE__, WPath("src"), WPath("SRC"), 0},                     // another file here
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // The source comes first here, the reverse of the back-end's Copy and Move.
    EXPECT_EQ(c.code, CodeOf([&] { CheckStreamTransfer(c.source.c_str(), c.destination.c_str()); }));
  }
  // The source row passed while the file was closed; a single reading stream on it is enough for a
  // refusal.
  CFMStreamExcp open(WPath("src").c_str(), FM_READ);
  EXPECT_EQ(FILE_ACCESS_ERR,
            CodeOf([&] { CheckStreamTransfer(WPath("src").c_str(), WPath("dst").c_str()); }));
  // Without this close the next check would still fail because of the source and say nothing about
  // the destination.
  open.Close();
  CFMStreamExcp destination(WPath("dst").c_str(), FM_RDWR | FM_CREATE);
  // Whether the destination is open is left to the copy's own open.
  EXPECT_EQ(0u, CodeOf([&] { CheckStreamTransfer(WPath("src").c_str(), WPath("dst").c_str()); }));
  EXPECT_EQ(FILE_ACCESS_ERR, CodeOf([&] { RefuseAccess(); }));
}

}  // namespace
