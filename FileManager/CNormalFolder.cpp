// The folder side of the plain-file kind: opening and creating folders, the
// folder test, the enumeration of a folder's elements, the tree copy and removal,
// the element operations and the element names.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Include/FMFlags.h"
#include "FileManager/CCheck.h"
#include "FileManager/CManager.h"
#include "FileManager/CNormalFile.h"
#include "FileManager/CPath.h"
#include "FileManager/FMRaise.h"
#include "FileManager/FMTrace.h"
#include "FileManager/FMUtil.h"
#include "platform/FileName.h"
#include "platform/FolderSearch.h"
#include "platform/FolderTree.h"
#include "platform/PlainFile.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CNormalFile";
constexpr uint16_t kElementStream = 16;
constexpr uint16_t kElementStorage = 32;

using vek::platform::found_entry;

[[noreturn]] void RaiseErrno(int err, int line) { vek::fm::Raise(FileErrorFromErrno(err), kSource, line); }

const char16_t* Text(const char16_t* s) noexcept { return s != nullptr ? s : u""; }

// The folder handle an enumeration lives in; a call without one cannot keep it.
CNormalFileHandle* FolderOf(CFileHandle* storage, int line) {
  if (storage == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, line);
  return static_cast<CNormalFileHandle*>(storage);
}

bool IsDotEntry(const found_entry& e) noexcept { return e.name == "." || e.name == ".."; }

// The next entry of a search other than "." and "..".
bool FindNext(vek::platform::folder_search& search, found_entry& e) {
  while (search.next(e)) {
    if (!IsDotEntry(e)) return true;
  }
  return false;
}

// Starts a search for folder and pattern joined; a search that finds nothing at
// all, or cannot read the folder, is logged and reports nothing.
bool FindFirst(const std::u16string& pattern, vek::platform::folder_search& search, found_entry& e, int line) {
  if (!search.start(pattern)) {
    vek::fm::LogFailure(kSource, line, "CNormalFile::FirstElement%i", FILE_IO_ERR);
    return false;
  }
  return FindNext(search, e);
}

// Type and name of a found entry for the caller; a size of 0 copies nothing.
void Report(const found_entry& e, char16_t* name, int size, uint16_t& type) {
  type = e.folder ? kElementStorage : kElementStream;
  if (size <= 0) return;
  const std::u16string text = vek::platform::utf16_from_os_name(e.name);
  CopyIntoBuffer(text.c_str(), name, size, static_cast<int>(text.size()));
}

}  // namespace

void CNormalFile::OpenStorage(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                              CFMError*) {
  FM_TRACE("CNormalFile::OpenStorage %d", static_cast<int>(mode));
  std::u16string full;
  JoinStorageName(storage, name, full);
  const std::string os = vek::platform::os_path(full);
  if ((mode & FM_CREATE) != 0) {
    FM_TRACE("_wmkdir(%S)", full.c_str());
    if (vek::platform::make_plain_folder(os.c_str()) != 0)
      vek::fm::Raise(FileErrorFromErrno(errno), kSource, __LINE__);
    FM_TRACE("Sikerült megkreálni a foldert");
  } else if ((mode & FM_OPEN_OR_CREATE) != 0) {
    FM_TRACE("IsFileOrDir(%S)", full.c_str());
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
        const int err = errno;
        std::u16string text = u"CNormalFile::OpenStorage _wmkdir error -- ";
        text += Text(name);
        FM_PRINT(llError, "%S", text.c_str());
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

void CNormalFile::EndSearch(CNormalFileHandle* h) {
  if (h != nullptr) h->m_search.reset();
}

// ---- Enumeration --------------------------------------------------------------------

void CNormalFile::FirstElement(CFileHandle* storage, const char16_t* pattern, char16_t* name, int size,
                               uint16_t& type, bool& found) {
  CNormalFileHandle* h = FolderOf(storage, __LINE__);
  EndSearch(h);
  found = false;
  auto search = std::make_unique<vek::platform::folder_search>();
  found_entry e;
  if (!FindFirst(h->Name() + Text(pattern), *search, e, __LINE__)) return;
  Report(e, name, size, type);
  found = true;
  h->m_search = std::move(search);
}

void CNormalFile::NextElement(CFileHandle* storage, char16_t* name, int size, uint16_t& type, bool& found) {
  CNormalFileHandle* h = FolderOf(storage, __LINE__);
  found = false;
  if (h->m_search == nullptr) return;
  found_entry e;
  if (FindNext(*h->m_search, e)) {
    Report(e, name, size, type);
    found = true;
    return;
  }
  EndSearch(h);
}

bool CNormalFile::IsExistingElement(CFileHandle* storage, const char16_t* name) {
  std::u16string pattern;
  JoinStorageName(storage, Text(name), pattern);
  vek::platform::folder_search search;
  found_entry e;
  return FindFirst(pattern, search, e, __LINE__);
}

// ---- Tree copy ----------------------------------------------------------------------

void CNormalFile::CopyTo(CFileHandle* dstStorage, CFileHandle* srcStorage) {
  if (dstStorage == nullptr || srcStorage == nullptr) vek::fm::Raise(FILE_INVALIDHANDLE_ERR, kSource, __LINE__);
  CopyTree(dstStorage->Name(), srcStorage->Name());
}

// Files are copied over what the destination holds; subfolders are entered on both
// sides but never made, so a subfolder with files needs its counterpart. A link to
// a folder is not entered. A failure leaves what was copied before it.
void CNormalFile::CopyTree(const std::u16string& dstFolder, const std::u16string& srcFolder) {
  vek::platform::folder_search search;
  found_entry e;
  for (bool more = FindFirst(srcFolder + u"*.*", search, e, __LINE__); more; more = FindNext(search, e)) {
    const std::u16string name = vek::platform::utf16_from_os_name(e.name);
    if (!e.folder) {
      Copy((dstFolder + name).c_str(), (srcFolder + name).c_str());
    } else if (!e.link) {
      CopyTree(dstFolder + name + u"/", srcFolder + name + u"/");
    }
  }
}

// ---- Removal ------------------------------------------------------------------------

namespace {

void RemoveContent(const vek::platform::held_folder& folder, const std::u16string& name, bool force);

// Removes the subfolder leaf of parent with all it contains; name is its library
// path, ending in '/'.
void RemoveFolderIn(const vek::platform::held_folder& parent, const std::string& leaf, const std::u16string& name,
                    bool force) {
  // The folder's own write bit governs the removal of its entries.
  if (force) (void)parent.clear_read_only(leaf);
  vek::platform::held_folder folder;
  if (folder.open_sub(parent, leaf))
    RemoveContent(folder, name, force);
  else
    vek::fm::LogFailure(kSource, __LINE__, "CNormalFile::FirstElement%i", FILE_IO_ERR);
  if (parent.remove_folder(leaf, force) != 0) RaiseErrno(errno, __LINE__);
}

// Removes what the held folder contains, level by level through descriptors; name
// is its library path, ending in '/', under which the register knows its elements.
// An element that a handle of the process has open stops the removal with
// FILE_ACCESS_ERR; what was removed before stays removed.
void RemoveContent(const vek::platform::held_folder& folder, const std::u16string& name, bool force) {
  std::vector<found_entry> entries;
  if (!folder.list(entries)) {
    vek::fm::LogFailure(kSource, __LINE__, "CNormalFile::FirstElement%i", FILE_IO_ERR);
    return;
  }
  for (const found_entry& e : entries) {
    const std::u16string element = name + vek::platform::utf16_from_os_name(e.name);
    // A link is removed as the link; what it points to is never entered.
    const bool descend = e.folder && !e.link;
    CheckElementNotOpen(descend ? element + u"/" : element);
    if (!descend) {
      if (folder.remove_file(e.name, force) != 0) RaiseErrno(errno, __LINE__);
      continue;
    }
    RemoveFolderIn(folder, e.name, element + u"/", force);
  }
}

}  // namespace

void CNormalFile::RemoveTree(const std::u16string& folder, bool force) {
  const std::string os = vek::platform::os_path(folder);
  vek::platform::held_folder parent;
  std::string leaf;
  if (!parent.open_parent_of(os.c_str(), leaf)) RaiseErrno(errno, __LINE__);
  RemoveFolderIn(parent, leaf, folder, force);
}

void CNormalFile::Remove(const char16_t* path, CFMError*, bool force) {
  const std::u16string text(Text(path));
  CPath parsed(text.c_str());
  if (parsed.NamesStorage()) {
    std::u16string folder = text;
    if (!folder.empty() && folder.back() == u'\\') folder.back() = u'/';
    RemoveTree(folder, force);
    return;
  }
  if (!parsed.NamesStream()) return;
  if (vek::platform::remove_plain_file(vek::platform::os_path(text).c_str(), force) == 0) return;
  const int err = errno;
  // A file that is not there is removed already.
  if (err == ENOENT || err == ENOTDIR) return;
  // A folder named as a file is refused as the runtime's remove refuses it.
  RaiseErrno(err == EISDIR ? EACCES : err, __LINE__);
}

void CNormalFile::RemoveElement(CFileHandle* storage, const char16_t* name, bool force) {
  // A search of its own: an enumeration in progress on the storage goes on.
  std::u16string pattern;
  JoinStorageName(storage, Text(name), pattern);
  vek::platform::folder_search search;
  found_entry e;
  if (!FindFirst(pattern, search, e, __LINE__)) vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
  if (!e.folder || e.link) {
    if (vek::platform::remove_plain_file(vek::platform::os_path(pattern).c_str(), force) != 0)
      vek::fm::Raise(FILE_IO_ERR, kSource, __LINE__);
    return;
  }
  RemoveTree(pattern + u"/", force);
}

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
