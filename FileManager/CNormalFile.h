// Internal: the plain-file kind of the back-end interface. A stream is a file
// behind a buffered runtime stream, a storage a folder, its elements the folder's
// own files and subfolders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "FileManager/CFile.h"
#include "platform/FolderSearch.h"

// The handle of an open file or folder.
class CNormalFileHandle : public CFileHandle {
 public:
  using CFileHandle::CFileHandle;
  using CFileHandle::operator=;

  // A copy sharing the runtime stream (not owning it), without enumeration state.
  CFileHandle* Clone() const override;
  // Also clears the target's stream, enumeration state and folder flag, which the
  // back-end sets up anew for the second open.
  void HandOver(CFileHandle& target) override;

  FILE* m_stream = nullptr;  // open file; null for a folder
  bool m_folder = false;
  // The enumeration in progress on a folder handle, null when none.
  std::unique_ptr<vek::platform::folder_search> m_search;
  // Direction of the last transfer: the runtime stream needs a positioning call
  // between a write and a read that follows it, and the other way round.
  enum class Transfer : uint8_t { kNone, kRead, kWrite } m_last = Transfer::kNone;
  // Where the back-end's own byte-range lock lies while it is held.
  bool m_locked = false;
  uint64_t m_lockStart = 0;
  uint64_t m_lockLength = 0;
};

// The errno symbols the plain-file kind maps, each to its code; any other value
// gives fallback.
_FM_ERROR FileErrorFromErrno(int err, _FM_ERROR fallback = FILE_IO_ERR) noexcept;

// The waits of the lock retries, replaceable by tests (restore the default after).
struct NormalFileCalls {
  void (*sleep_ms)(uint32_t ms);
};
NormalFileCalls& normal_file_calls() noexcept;
const NormalFileCalls& default_normal_file_calls() noexcept;

class CNormalFile : public CFMFile {
 public:
  void Copy(const char16_t* dst, const char16_t* src) override;
  void Move(const char16_t* dst, const char16_t* src) override;
  bool IsOpen(CFileHandle* h) override;
  bool IsExistingStream(CPath& path) override;
  _FM_ERROR CheckStreamAccess(CPath& path, int access) override;
  void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) override;
  void Close(CFileHandle* h) override;
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override;
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override;
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) override;
  uint64_t Tell(CFileHandle* h) override;
  void Clone(CFileHandle* h, CFileHandle** out) override;
  uint64_t GetSize(CFileHandle* h) override;
  void Commit(CFileHandle* h, CFileHandle* parent) override;
  void Revert(CFileHandle* h) override;
  // Five tries; between them the thread sleeps timeout/5, /4, /3, /2 and /1 ms.
  void Lock(CFileHandle* h, uint32_t timeoutMs) override;
  // Only the range of the lock, from the position where it was taken, unlocks.
  void Unlock(CFileHandle* h) override;
  // Sizes of 2^31 and more are refused with FILE_IO_ERR; afterwards the position is
  // the new end unless it was there already.
  void SetSize(CFileHandle* h, uint64_t size) override;
  void Remove(const char16_t* path, CFMError* owner, bool force) override;
  void CopyTo(CFileHandle* dstStorage, CFileHandle* srcStorage) override;
  bool IsExistingStorage(CPath& path) override;
  void OpenStream(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                  CFMError* owner) override;
  void OpenStorage(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                   CFMError* owner) override;
  void MoveElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                     const char16_t* newName) override;
  void CopyElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                     const char16_t* newName) override;
  void RemoveElement(CFileHandle* storage, const char16_t* name, bool force) override;
  void RenameElement(CFileHandle* storage, const char16_t* oldName, const char16_t* newName) override;
  void FirstElement(CFileHandle* storage, const char16_t* pattern, char16_t* name, int size, uint16_t& type,
                    bool& found) override;
  void NextElement(CFileHandle* storage, char16_t* name, int size, uint16_t& type, bool& found) override;
  bool IsExistingElement(CFileHandle* storage, const char16_t* name) override;
  // The file-system root "/" for an absolute path (a path's drive, then '/').
  void GetRootName(CPath& path, std::u16string& out) override;
  void JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  // A folder name ends in '/'.
  void MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void GetMemFilePtr(CFileHandle* h, unsigned char*& base, uint64_t& size) override;
  void OpenRoot(CPath& path, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  void OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  void CopyStorageTo(CFileHandle* dstStorage, CFileHandle* srcStorage) override;

 private:
  // Ends an enumeration in progress on a folder handle (folder side).
  void EndSearch(CNormalFileHandle* h);
  // The walks of the tree copy and the tree removal; folder names end in '/'.
  void CopyTree(const std::u16string& dstFolder, const std::u16string& srcFolder);
  void RemoveTree(const std::u16string& folder, bool force);
};
