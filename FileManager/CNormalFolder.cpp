// The folder side of the plain-file kind: opening and creating folders, the
// folder test, element names and the element moves and copies. Enumeration, tree
// copy and removal are not part of the library yet: they raise
// FILE_NOT_IMPLEMENTED_ERR.
#include <cerrno>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMTrace.h"
#include "platform/PlainFile.h"

namespace {

// Folder work here is mostly text work: a storage handle's name and an element name are joined
// into one path, which goes to the platform calls or on to Move and Copy. The joins add no
// separator, so a folder's name must already end in "/" when elements are joined to it;
// MakeStorageName produces that form. Failures are raised as errors, and the methods that test for
// existence answer with a bool.
constexpr const char* kSource = "..\\..\\FileManager\\CNormalFile";

// The caller passes its own line, so the error points at the method that was called. As this never
// returns, the bool methods below can use it without a return statement.
[[noreturn]] void NotBuilt(int line) {
  vek::fm::Raise(FILE_NOT_IMPLEMENTED_ERR, kSource, line, "folder enumeration and removal are not available");
}

}  // namespace

// The value of *out is read, so it must be null or a CNormalFileHandle to reuse. It is written
// only after every check has passed; a raise leaves it as it was.
void CNormalFile::OpenStorage(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                              CFMError*) {
  FM_TRACE("CNormalFile::OpenStorage %d", static_cast<int>(mode));
  std::u16string full;
  JoinStorageName(storage, name, full);
  const std::string os = vek::platform::os_path(full);
  // FM_CREATE is tested first and wins when both flags are set. Any failure to create raises here,
  // without the allowance for an existing folder made in the next branch.
  if ((mode & FM_CREATE) != 0) {
    FM_TRACE("_wmkdir(%S)", full.c_str());
    if (vek::platform::make_plain_folder(os.c_str()) != 0)
      vek::fm::Raise(FileErrorFromErrno(errno), kSource, __LINE__);
    FM_TRACE("Sikerült megkreálni a foldert");
  } else if ((mode & FM_OPEN_OR_CREATE) != 0) {
    FM_TRACE("IsFileOrDir(%S)", full.c_str());
    // The kinds used are 0 for nothing there, 1 for a file and 2 for a folder. Kind 2 needs no
    // action and falls through to the handle setup.
    const int kind = vek::platform::plain_kind(os.c_str());
    if (kind == 1) {
      FM_TRACE("It is a file");
      vek::fm::Raise(FILE_ALREADYEXIST_ERR, kSource, __LINE__);
    }
    if (kind == 0) {
      FM_TRACE("_wmkdir(%S)", full.c_str());
      // A folder that another thread or process made meanwhile is as good as ours.
      if (vek::platform::make_plain_folder(os.c_str()) != 0 &&
          !(errno == EEXIST && vek::platform::plain_kind(os.c_str()) == 2)) {
        // errno is saved before the string building and logging below, which may overwrite it.
        const int err = errno;
        const std::u16string text = u"CNormalFile::OpenStorage _wmkdir error -- " + std::u16string(name);
        FM_PRINT(llError, "%S", text.c_str());
        // The parent serves the trace alone: "/data/new" gives "/data", and a name without a
        // separator is traced whole.
        const size_t slash = full.find_last_of(u"/\\");
        const std::u16string parent = slash == std::u16string::npos ? full : full.substr(0, slash);
        FM_TRACE("Parrent folder: %S", parent.c_str());
        vek::fm::Raise(FileErrorFromErrno(err), kSource, __LINE__);
      }
    }
  } else if (vek::platform::plain_kind(os.c_str()) != 2) {
    // Missing, or a file where a folder is asked for.
    vek::fm::Raise(FILE_NOTFOUND_ERR, kSource, __LINE__);
  }
  // The path is not stored in the handle here. The join methods read Name(), so it must be set
  // before elements are joined to this folder.
  auto* folder = static_cast<CNormalFileHandle*>(*out);
  if (folder == nullptr) folder = new CNormalFileHandle(CFMManager::NewHandleId());
  folder->m_stream = nullptr;
  folder->m_folder = true;
  *out = folder;
}

// An empty path is no storage, and neither is a path that leads to a file.
bool CNormalFile::IsExistingStorage(CPath& path) {
  if (path.Text().empty()) return false;
  return vek::platform::plain_kind(vek::platform::os_path(path.Text()).c_str()) == 2;
}

// FirstElement raises before a search could begin, so there is none to end.
void CNormalFile::EndSearch(CNormalFileHandle*) {}

void CNormalFile::FirstElement(CFileHandle*, const char16_t*, char16_t*, int, uint16_t&, bool&) {
  NotBuilt(__LINE__);
}
void CNormalFile::NextElement(CFileHandle*, char16_t*, int, uint16_t&, bool&) { NotBuilt(__LINE__); }
bool CNormalFile::IsExistingElement(CFileHandle*, const char16_t*) { NotBuilt(__LINE__); }
void CNormalFile::CopyTo(CFileHandle*, CFileHandle*) { NotBuilt(__LINE__); }
void CNormalFile::Remove(const char16_t*, CFMError*, bool) { NotBuilt(__LINE__); }
void CNormalFile::RemoveElement(CFileHandle*, const char16_t*, bool) { NotBuilt(__LINE__); }

void CNormalFile::MoveElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                                const char16_t* newName) {
  std::u16string from, to;
  JoinStreamName(srcStorage, name, from);
  JoinStreamName(dstStorage, newName, to);
  // Move and Copy take the destination first, the reverse of this method's own parameter order.
  Move(to.c_str(), from.c_str());
}

void CNormalFile::CopyElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                                const char16_t* newName) {
  std::u16string from, to;
  JoinStreamName(srcStorage, name, from);
  JoinStreamName(dstStorage, newName, to);
  Copy(to.c_str(), from.c_str());
}

// A rename is a move whose source and destination storage are the same.
void CNormalFile::RenameElement(CFileHandle* storage, const char16_t* oldName, const char16_t* newName) {
  MoveElementTo(storage, oldName, storage, newName);
}

void CNormalFile::GetRootName(CPath& path, std::u16string& out) { out = path.Drive() + u"/"; }

// With a null storage the old content of out stays and the name is appended to it, so such callers
// must pass an empty string. Storage "/a/" and name "b" give "/a/b", but storage "/a" would give
// "/ab".
void CNormalFile::JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  if (storage != nullptr) out = storage->Name();
  if (name != nullptr) out += name;
}

void CNormalFile::JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStorageName(storage, name, out);
}

void CNormalFile::MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStorageName(storage, name, out);
  // The slash is added unconditionally, so name should come without one: "/a/" and "b" give
  // "/a/b/".
  out += u"/";
}

void CNormalFile::MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) {
  JoinStreamName(storage, name, out);
}
