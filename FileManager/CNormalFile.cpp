// The plain-file kind: file streams, the open walk along a path's parts, locks,
// clones and the errno map. The folder side is in CNormalFolder.cpp.
#include "FileManager/CNormalFile.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CManager.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMTrace.h"
#include "platform/PlainFile.h"
#include "platform/StdioFile.h"

namespace {

// The folder side defines the same text, so failures from either source carry one name and only
// the line number passed with them tells the two apart.
constexpr const char* kSource = "..\\..\\FileManager\\CNormalFile";
constexpr uint32_t kPlainStream = kHandleStream | kKindPlain;    // 17
constexpr uint32_t kPlainFolder = kHandleStorage | kKindPlain;   // 33

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

constexpr NormalFileCalls kDefaultCalls = {&SleepMs};
// Lock fetches the pointer from here at each wait, so a replacement works from the next wait on.
// It is a plain global without synchronisation: replace it only while no other thread is in Lock.
NormalFileCalls g_calls = kDefaultCalls;

// The code comes in as a value, so a caller that does anything else first must save errno before
// that. The line is a parameter because __LINE__ in here would name this helper instead of the
// failing call.
[[noreturn]] void RaiseErrno(int err, int line) { vek::fm::Raise(FileErrorFromErrno(err), kSource, line); }

// An unchecked cast: the handle must be one that this kind made. Null stays null, which StreamOf,
// OpenStream and Write test for.
CNormalFileHandle* AsNormal(CFileHandle* h) noexcept { return static_cast<CNormalFileHandle*>(h); }

// The open of a mode, as the runtime's mode text would give it: "r" reads,
// "a+" appends, "w+" creates or empties, "r+" updates an existing file; without
// any access flag the text is "b" alone, which no open accepts.
struct OpenText {
  // The text only feeds the trace; the open itself is driven by the flags in how.
  const char16_t* text;
  bool valid;
  vek::platform::plain_open_mode how;
};

// Append is tested before the create bits, so FM_RDWR | FM_APPEND | FM_CREATE gives "a+b" and
// keeps the content, while the same mode without FM_APPEND gives "w+b" and empties the file. A
// write flag also outranks FM_READ.
OpenText TextOf(uint32_t mode) noexcept {
  OpenText t{u"b", false, {}};
  const bool writes = (mode & (FM_WRITE | FM_RDWR)) != 0;
  if (writes) {
    t.valid = true;
    t.how.write = true;
    if ((mode & FM_APPEND) != 0) {
      t.text = u"a+b";
      t.how.create = t.how.append = true;
    } else if ((mode & (FM_CREATE | FM_OPEN_OR_CREATE)) != 0) {
      t.text = u"w+b";
      t.how.create = t.how.truncate = true;
    } else {
      // Neither create nor truncate is set here, so a missing file makes the open fail and an
      // existing one keeps its content.
      t.text = u"r+b";
    }
  } else if ((mode & FM_READ) != 0) {
    t.text = u"rb";
    t.valid = true;
  }
  return t;
}

// The share flag of the runtime (0x40 deny none, 0x30 deny read, 0x20 deny write,
// 0x10 deny both): the first share bit that is set, in that order, decides.
int ShareFlagOf(uint32_t mode, vek::platform::plain_open_mode& how) noexcept {
  // The result is only traced; what takes effect are the deny flags left in how. This bit
  // therefore cancels the other share bits, and a mode without any share bit ends up the same way.
  if ((mode & FM_SHARE_DENY_NONE) != 0) return 0x40;
  if ((mode & FM_SHARE_DENY_READ) != 0) {
    how.deny_read = true;
    return 0x30;
  }
  if ((mode & FM_SHARE_DENY_WRITE) != 0) {
    how.deny_write = true;
    return 0x20;
  }
  if ((mode & FM_SHARE_EXCLUSIVE) != 0) {
    how.deny_read = how.deny_write = true;
    return 0x10;
  }
  return 0x40;
}

// The common guard of the stream operations: a null handle, a folder handle and a closed file all
// have no stream and end as FILE_INVALIDHANDLE_ERR through EBADF.
FILE* StreamOf(CFileHandle* h, int line) {
  CNormalFileHandle* n = AsNormal(h);
  if (n == nullptr || n->m_stream == nullptr) RaiseErrno(EBADF, line);
  return n->m_stream;
}

// The runtime stream wants a positioning call between writing and reading.
void TurnTo(CNormalFileHandle* n, CNormalFileHandle::Transfer next) {
  // After an open or a seek the direction is kNone and either transfer may start at once. After a
  // write of 10 bytes from the start, a read first seeks by 0, which keeps position 10 but
  // completes the pending output.
  if (n->m_last != CNormalFileHandle::Transfer::kNone && n->m_last != next) {
    if (vek::platform::seek_stream(n->m_stream, 0, SEEK_CUR) != 0) RaiseErrno(errno, __LINE__);
  }
  // Recorded only once the turn has succeeded, so a failed one is tried again by the next
  // transfer.
  n->m_last = next;
}

}  // namespace

_FM_ERROR FileErrorFromErrno(int err, _FM_ERROR fallback) noexcept {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return FILE_NOTFOUND_ERR;
    case EBADF: return FILE_INVALIDHANDLE_ERR;
    case EACCES:
    case EPERM:
    case EROFS: return FILE_ACCESS_ERR;
    case EEXIST: return FILE_ALREADYEXIST_ERR;
    case EINVAL: return FILE_INVALIDPARAMETER_ERR;
    // Named although it equals the default fallback: a caller that passes another fallback still
    // gets FILE_IO_ERR for it.
    case EMFILE: return FILE_IO_ERR;
    case ENOSPC:
    case EDQUOT: return FILE_DISKFULL_ERR;
    case EDEADLK: return FILE_LOCKVIOLATION_ERR;
    case ENOTEMPTY: return FILE_DIRNOTEMPTY_ERR;
    default: return fallback;
  }
}

NormalFileCalls& normal_file_calls() noexcept { return g_calls; }
const NormalFileCalls& default_normal_file_calls() noexcept { return kDefaultCalls; }

// ---- Handles --------------------------------------------------------------------

CFileHandle* CNormalFileHandle::Clone() const {
  auto* copy = new CNormalFileHandle(CFMManager::NewHandleId());
  // Only the base part can be assigned as a whole, because the search pointer makes this class
  // non-copyable. The fields of this class follow one by one, so a new field that clones need must
  // be added here too.
  static_cast<CFileHandle&>(*copy) = *this;
  // Both handles now point to one stream, and Close clears the pointer only in the handle it is
  // given. The stream must therefore be closed through one of them alone.
  copy->m_stream = m_stream;
  copy->m_folder = m_folder;
  copy->m_last = m_last;
  copy->m_locked = m_locked;
  copy->m_lockStart = m_lockStart;
  copy->m_lockLength = m_lockLength;
  return copy;
}

void CNormalFileHandle::HandOver(CFileHandle& target) {
  CFileHandle::HandOver(target);
  auto& t = static_cast<CNormalFileHandle&>(target);
  // The pointer is dropped without closing anything, so the target must not be the owner of an
  // open stream.
  t.m_stream = nullptr;
  t.m_search.reset();
  t.m_folder = false;
  t.m_last = Transfer::kNone;
  // The lock range can stay as it is, since it has a meaning only while this flag is set.
  t.m_locked = false;
}

// ---- Opening ----------------------------------------------------------------------

void CNormalFile::Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) {
  CPath parsed(path);
  parsed.BuildParts();
  // With open-or-create the path is walked part by part so that missing folders on the way are
  // made. Other modes open the whole path in one step, with no parent handle.
  if ((mode & FM_OPEN_OR_CREATE) != 0) {
    // The walk builds a chain of handles; a failure part-way deletes what it made,
    // and the caller's pointer is set only when the whole walk succeeded.
    CFileHandle* walk = nullptr;
    try {
      OpenPath(parsed, parsed.CurrentPart(), &walk, mode, owner);
    } catch (...) {
      delete walk;
      throw;
    }
    // A path without any part below its root (an empty one) names nothing: an open
    // that made no handle must not pass for a success.
    if (walk == nullptr) vek::fm::Raise(FILE_NOTFOUND_ERR, kSource, __LINE__);
    *h = walk;
    return;
  }
  const std::u16string name(path != nullptr ? path : u"");
  if (parsed.NamesStream()) {
    // A handle the caller already supplies is passed on and reused by the open; otherwise a new
    // one is made. The caller's pointer is written only after the state is set, so a failure
    // leaves it unchanged.
    CFileHandle* opened = *h;
    OpenStream(nullptr, name.c_str(), mode, &opened, owner);
    opened->SetOpenState(name, mode, kPlainStream, owner);
    *h = opened;
  } else if (parsed.NamesStorage()) {
    std::u16string folder = name;
    // The open takes "/data/" as "/data", while SetOpenState below still records the name with its
    // slash, because element names are later appended directly to it. The size test keeps a lone
    // "/" whole.
    if (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
    CFileHandle* opened = *h;
    OpenStorage(nullptr, folder.c_str(), mode, &opened, owner);
    opened->SetOpenState(name, mode, kPlainFolder, owner);
    *h = opened;
  }
}

void CNormalFile::OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) {
  // Ends the recursion for paths without a drive part: the handle stays null, and the first part
  // is then opened by its bare name, relative to the current folder.
  if (part == nullptr || part->PartKind() == CPathPart::kRoot) return;
  if (part->PartKind() == CPathPart::kDrive) {
    std::u16string root;
    GetRootName(path, root);
    // No system call is made for the root; the handle only supplies the name that the parts below
    // are joined to.
    auto* drive = new CNormalFileHandle(CFMManager::NewHandleId());
    drive->SetOpenState(root, mode, kPlainFolder, owner);
    drive->m_folder = true;
    *h = drive;
    return;
  }
  // Parents come first, so folders are opened or made from the top down. For a chain of drive, "a"
  // and "b.txt", the drive handle is made first, then "a" in it, then "b.txt" in "a".
  OpenPath(path, part->Parent(), h, mode, owner);
  CFileHandle* parent = *h;
  // The last file is created (emptied when present); a last folder keeps
  // open-or-create, so that one already there is opened rather than refused.
  uint32_t partMode = mode;
  if (part == path.CurrentPart() && (mode & FM_OPEN_OR_CREATE) != 0 && part->PartKind() != CPathPart::kFolder)
    partMode = (mode & ~FM_OPEN_OR_CREATE) | FM_CREATE;
  CFileHandle* made = nullptr;
  try {
    std::u16string name;
    uint32_t kind = 0;
    switch (part->PartKind()) {
      case CPathPart::kFolder:
        OpenStorage(parent, part->Name().c_str(), partMode, &made, owner);
        // The recorded folder name gets a closing slash: parent "/a/" and part "b" give "/a/b/",
        // ready for the next part to be appended.
        MakeStorageName(parent, part->Name().c_str(), name);
        kind = kPlainFolder;
        break;
      case CPathPart::kFileName:
        OpenStream(parent, part->Name().c_str(), partMode, &made, owner);
        MakeStreamName(parent, part->Name().c_str(), name);
        kind = kPlainStream;
        break;
      default: vek::fm::Raise(FILE_ERR, kSource, __LINE__);
    }
    // The handle records the mode the caller asked for, not the adjusted mode used for this part.
    made->SetOpenState(name, mode, kind, owner);
    if (parent != nullptr) parent->Attach(made);
    *h = made;
  } catch (...) {
    if (made != nullptr) {
      try {
        // Close also goes up to the parent handles, so the new handle is detached first. The
        // parents stay in *h for the outermost caller to delete, and an error in this clean-up is
        // swallowed so that the original one is rethrown.
        made->ReleaseParent();
        Close(made);
      } catch (...) {
      }
      delete made;
    }
    throw;
  }
}

void CNormalFile::OpenStream(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                             CFMError*) {
  FM_TRACE("CNormalFile::OpenStream()");
  OpenText open = TextOf(mode);
  const int share = ShareFlagOf(mode, open.how);
  std::u16string full;
  JoinStreamName(storage, name, full);
  FM_TRACE("_wfsopen(%S, %S, %d)", full.c_str(), open.text, share);
  // Owns only a handle made here: on failure it is deleted, while one supplied by the caller
  // survives.
  std::unique_ptr<CNormalFileHandle> made;
  CNormalFileHandle* target = AsNormal(*out);
  if (target == nullptr) {
    made.reset(new CNormalFileHandle(CFMManager::NewHandleId()));
    target = made.get();
  }
  FILE* stream = nullptr;
  // Stands for a mode without any access flag: the file is not touched and the caller gets
  // FILE_INVALIDPARAMETER_ERR.
  int err = EINVAL;
  if (open.valid) {
    const int fd = vek::platform::open_plain(vek::platform::os_path(full).c_str(), open.how);
    if (fd >= 0) stream = vek::platform::stream_plain(fd);
    if (stream == nullptr) err = errno;
  }
  if (stream == nullptr) {
    FM_PRINT(llError, "_wfsopen error");
    RaiseErrno(err, __LINE__);
  }
  FM_TRACE("_wfsopen OK");
  target->m_stream = stream;
  target->m_folder = false;
  target->m_last = CNormalFileHandle::Transfer::kNone;
  made.release();
  *out = target;
}

void CNormalFile::Close(CFileHandle* h) {
  if (h == nullptr) return;
  CNormalFileHandle* n = AsNormal(h);
  EndSearch(n);
  CPath name(h->Name().c_str());
  // The kind is decided from the recorded name, so a folder handle only loses its enumeration
  // here.
  if (name.BackEndKind() == kPathPlain && name.NamesStream() && n->m_stream != nullptr) {
    FILE* stream = n->m_stream;
    // Cleared before fclose, because the stream is unusable afterwards even when fclose fails; a
    // second Close then finds nothing to close.
    n->m_stream = nullptr;
    n->m_locked = false;
    if (std::fclose(stream) != 0) RaiseErrno(errno, __LINE__);
  }
  // Goes on up the chain, ending the enumerations of the parent folders. No handle is deleted
  // here.
  if (CFileHandle* parent = h->ParentHandle()) Close(parent);
}

bool CNormalFile::IsOpen(CFileHandle* h) { return h != nullptr && AsNormal(h)->m_stream != nullptr; }

// ---- Transfers ----------------------------------------------------------------------

uint32_t CNormalFile::Read(CFileHandle* h, void* buffer, uint32_t count) {
  FILE* stream = StreamOf(h, __LINE__);
  TurnTo(AsNormal(h), CNormalFileHandle::Transfer::kRead);
  // The end met by an earlier read does not decide this one: bytes that another
  // handle or process added since are read.
  int err = 0;
  const size_t got = vek::platform::read_stream(stream, buffer, count, &err);
  if (err != 0 && !std::feof(stream)) {
    // Without this the stream's error flag would stay set after the failure has been reported.
    std::clearerr(stream);
    RaiseErrno(err, __LINE__);
  }
  return static_cast<uint32_t>(got);
}

uint32_t CNormalFile::Write(CFileHandle* h, const void* buffer, uint32_t count) {
  CNormalFileHandle* n = AsNormal(h);
  // Unlike Read, a missing stream or buffer is no error here: nothing is written and the result is
  // 0.
  if (n == nullptr || n->m_stream == nullptr || buffer == nullptr) return 0;
  TurnTo(n, CNormalFileHandle::Transfer::kWrite);
  // The bytes may only have reached the stream's buffer, so a full disk can also show up later, in
  // Commit or Close.
  const size_t put = std::fwrite(buffer, 1, count, n->m_stream);
  if (put < count) {
    const int err = errno;
    std::clearerr(n->m_stream);
    RaiseErrno(err, __LINE__);
  }
  return count;
}

uint64_t CNormalFile::Seek(CFileHandle* h, int64_t offset, uint32_t origin) {
  FILE* stream = StreamOf(h, __LINE__);
  // Any origin other than 1 and 2 counts from the start of the file.
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (vek::platform::seek_stream(stream, offset, whence) != 0) RaiseErrno(errno, __LINE__);
  // The seek was the positioning call that TurnTo would otherwise make, so either direction may
  // follow.
  AsNormal(h)->m_last = CNormalFileHandle::Transfer::kNone;
  const int64_t position = vek::platform::tell_stream(stream);
  if (position < 0) RaiseErrno(errno, __LINE__);
  return static_cast<uint64_t>(position);
}

uint64_t CNormalFile::Tell(CFileHandle* h) {
  const int64_t position = vek::platform::tell_stream(StreamOf(h, __LINE__));
  if (position < 0) RaiseErrno(errno, __LINE__);
  return static_cast<uint64_t>(position);
}

uint64_t CNormalFile::GetSize(CFileHandle* h) {
  const int64_t size = vek::platform::plain_size(fileno(StreamOf(h, __LINE__)));
  if (size < 0) RaiseErrno(errno, __LINE__);
  return static_cast<uint64_t>(size);
}

void CNormalFile::SetSize(CFileHandle* h, uint64_t size) {
  FILE* stream = StreamOf(h, __LINE__);
  // The runtime's size change takes a signed 32-bit length.
  if (size >= (uint64_t{1} << 31)) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  if (vek::platform::truncate_stream(stream, size) != 0) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  const int64_t position = vek::platform::tell_stream(stream);
  // With a new size of 100, a position of 40 or of 250 both end at 100.
  if (position != -1 && static_cast<uint64_t>(position) != size) {
    if (vek::platform::seek_stream(stream, 0, SEEK_END) != 0) RaiseErrno(errno, __LINE__);
  }
  AsNormal(h)->m_last = CNormalFileHandle::Transfer::kNone;
}

void CNormalFile::Commit(CFileHandle* h, CFileHandle*) {
  // A folder has nothing buffered and passes silently, whereas a null handle goes on to StreamOf
  // and raises. For a file the buffer is handed to the system; nothing here forces it onto the
  // disk.
  if (h != nullptr && h->IsStorage()) return;
  if (std::fflush(StreamOf(h, __LINE__)) != 0) RaiseErrno(errno, __LINE__);
}

void CNormalFile::Revert(CFileHandle*) {}

// ---- Locks and clones -------------------------------------------------------------

void CNormalFile::Lock(CFileHandle* h, uint32_t timeoutMs) {
  FILE* stream = StreamOf(h, __LINE__);
  CNormalFileHandle* n = AsNormal(h);
  _FM_ERROR code = FILE_ACCESS_ERR;
  // A sleep follows each failed try, the last one included. A timeout of 1000 waits 200, 250, 333,
  // 500 and 1000 ms, so 2283 ms pass before the error is raised. The counter is unsigned and the
  // loop stops when it reaches 0.
  for (uint32_t attempt = 5; attempt >= 1; --attempt) {
    // Size and position are read again for each try, as the file may have changed during the wait.
    // The range starts at the position and is as long as the whole file: position 10 and size 100
    // lock bytes 10 to 109.
    const uint64_t size = GetSize(h);
    const int64_t position = vek::platform::tell_stream(stream);
    if (position < 0) RaiseErrno(errno, __LINE__);
    // A range this handle holds already cannot be locked again.
    int err = EACCES;
    if (!n->m_locked) {
      if (vek::platform::lock_plain(fileno(stream), static_cast<uint64_t>(position), size) == 0) {
        n->m_locked = true;
        n->m_lockStart = static_cast<uint64_t>(position);
        n->m_lockLength = size;
        // Unlock compares the length in this record with the handle's own, so the two must be set
        // together.
        CLockRecord& record = h->LockRecord();
        record.offset = 0;
        record.length = size;
        record.id = h->Id();
        return;
      }
      err = errno;
    }
    code = FileErrorFromErrno(err);
    vek::fm::LogFailure(kSource, __LINE__, "CNormalFile::Lock%i", code);
    g_calls.sleep_ms(timeoutMs / attempt);
  }
  vek::fm::Raise(code, kSource, __LINE__);
}

void CNormalFile::Unlock(CFileHandle* h) {
  FILE* stream = StreamOf(h, __LINE__);
  CNormalFileHandle* n = AsNormal(h);
  // The unlock covers the recorded length from the current position: it matches
  // the lock only while the position is where the lock was taken.
  const int64_t position = vek::platform::tell_stream(stream);
  if (!n->m_locked || position < 0 || static_cast<uint64_t>(position) != n->m_lockStart ||
      h->LockRecord().length != n->m_lockLength)
    RaiseErrno(EACCES, __LINE__);
  if (vek::platform::unlock_plain(fileno(stream), n->m_lockStart, n->m_lockLength) != 0) RaiseErrno(errno, __LINE__);
  // Cleared only after the unlock succeeded, so a failed one can be repeated.
  n->m_locked = false;
}

void CNormalFile::Clone(CFileHandle* h, CFileHandle** out) {
  FILE* stream = StreamOf(h, __LINE__);
  CNormalFileHandle* source = AsNormal(h);
  // Without the create bits, so a clone never empties the file.
  OpenText open = TextOf(h->Mode() & ~(FM_CREATE | FM_OPEN_OR_CREATE));
  // The second stream gets the same share denials as the first; the returned flag is not needed.
  ShareFlagOf(h->Mode(), open.how);
  const int64_t position = vek::platform::tell_stream(stream);
  if (position < 0) RaiseErrno(errno, __LINE__);
  // The clone reads the file through a buffer of its own, so bytes still waiting in the first
  // stream must be written out before it can see them.
  if (std::fflush(stream) != 0) RaiseErrno(errno, __LINE__);
  std::unique_ptr<CNormalFileHandle> made(new CNormalFileHandle(CFMManager::NewHandleId()));
  const int fd = vek::platform::reopen_plain(fileno(stream), open.how);
  FILE* second = fd >= 0 ? vek::platform::stream_plain(fd) : nullptr;
  if (second == nullptr) RaiseErrno(errno, __LINE__);
  if (vek::platform::seek_stream(second, position, SEEK_SET) != 0) {
    const int err = errno;
    if (ILogModule* log = vek::log_module(VEKMOD_FILES))
      *log << lmBegin << lmSource << kSource << __LINE__ << lmAssert << "lNewOffset == (LONGLONG )lOffset" << lmEnd;
    std::fclose(second);
    RaiseErrno(err, __LINE__);
  }
  // Must come before the stream is stored, since HandOver clears the target's stream. It also
  // clears the lock flag, so the clone starts without a lock.
  source->HandOver(*made);
  made->m_stream = second;
  made->SetOpenState(source->Name(), source->Mode(), kPlainStream, nullptr);
  *out = made.release();
}

// ---- Tests and paths ---------------------------------------------------------------

bool CNormalFile::IsExistingStream(CPath& path) {
  return vek::platform::plain_kind(vek::platform::os_path(path.Text()).c_str()) == 1;
}

_FM_ERROR CNormalFile::CheckStreamAccess(CPath& path, int access) {
  // A folder of that name also counts as not found, because only a plain file passes the test.
  if (!IsExistingStream(path)) return FILE_NOTFOUND_ERR;
  if (access == 0) return 0;
  // Only bits 4 and 2 are looked at: 7 is tested as 6, 5 as 4 and 3 as 2.
  const int test = (access & 6) == 6 ? 6 : (access & 4) != 0 ? 4 : (access & 2) != 0 ? 2 : -1;
  if (vek::platform::access_plain(vek::platform::os_path(path.Text()).c_str(), test) == 0) return 0;
  return FileErrorFromErrno(errno);
}

void CNormalFile::Copy(const char16_t* dst, const char16_t* src) {
  // The platform call takes the source first, the reverse of this method's parameters; Move does
  // the same.
  if (vek::platform::copy_plain(vek::platform::os_path(src).c_str(), vek::platform::os_path(dst).c_str()) != 0)
    vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
}

void CNormalFile::Move(const char16_t* dst, const char16_t* src) {
  if (vek::platform::rename_plain(vek::platform::os_path(src).c_str(), vek::platform::os_path(dst).c_str()) != 0)
    RaiseErrno(errno == EEXIST ? EACCES : errno, __LINE__);
}

// Leaves both outputs untouched, so a caller must give them values beforehand.
void CNormalFile::GetMemFilePtr(CFileHandle*, unsigned char*&, uint64_t&) {}
void CNormalFile::OpenRoot(CPath&, CFileHandle**, uint32_t, CFMError*) {}
void CNormalFile::CopyStorageTo(CFileHandle*, CFileHandle*) {}
