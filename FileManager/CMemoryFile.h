// Internal: the memory-file kind of the back-end interface. A memory file ("*name",
// the whole text its name, compared without ASCII case) is one stream in a block of
// the library heap that any handle of the process opens by name; it outlives its
// handles and goes only when it is removed. There are no storages, elements or
// locks: every operation that needs them refuses with FILE_ACCESS_ERR.
#pragma once

#include <cstdint>

#include "FileManager/CFile.h"

class CMemInformation;

// The handle of an open memory file: its register entry, its own position and its
// view of the block (null once the view is given up by a close).
class CMemFileHandle : public CFileHandle {
 public:
  using CFileHandle::CFileHandle;
  using CFileHandle::operator=;

  // A copy with a new id, the same entry, position and view; it maps nothing (the
  // file register keeps such copies).
  CFileHandle* Clone() const override;
  // Also copies entry and position; the target's view is cleared, for the back-end
  // to map anew.
  void HandOver(CFileHandle& target) override;

  CMemInformation* m_entry = nullptr;
  uint64_t m_position = 0;
  unsigned char* m_view = nullptr;
};

// The kind keeps no state: a file's block, capacity, logical size and map count live
// in its register entry, a handle's position and view in the handle. Blocks grow by
// reallocation to exactly the end an operation needs and never shrink; bytes past
// the logical size are always zero. A block can grow only while one handle maps it
// (the others would keep pointing at the old block), so a write, seek or size change
// that needs growth with two handles open fails with FILE_MEM_ERR and changes
// nothing.
//
// Nothing here takes a lock besides the register's own: callers that share one
// memory file between threads serialise their calls on it.
class CMemoryFile : public CFMFile {
 public:
  void Move(const char16_t* dst, const char16_t* src) override;
  bool IsOpen(CFileHandle* h) override;
  bool IsExistingStream(CPath& path) override;
  // 0 when the memory file exists, else FILE_ACCESS_ERR; access is not looked at.
  _FM_ERROR CheckStreamAccess(CPath& path, int access) override;
  // Creates a missing memory file whatever the mode (also for reading); an existing
  // one opened with FM_CREATE or FM_OPEN_OR_CREATE is emptied. "*" alone (a folder
  // path) raises FILE_SYNTAX_ERR.
  void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) override;
  // Gives up the handle's view; the file keeps its content. A handle without a view
  // raises FILE_SYNTAX_ERR.
  void Close(CFileHandle* h) override;
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override;
  // With FM_APPEND at the logical size, else at the position.
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override;
  // A target past the end extends the file with zero bytes; one before the start
  // (the sum wraps) raises FILE_MEM_ERR. An unknown origin moves to 0.
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) override;
  // A position that another handle's size change left past the end moves to it.
  uint64_t Tell(CFileHandle* h) override;
  void Clone(CFileHandle* h, CFileHandle** out) override;
  uint64_t GetSize(CFileHandle* h) override;
  void Commit(CFileHandle* h, CFileHandle* parent) override;
  void Revert(CFileHandle* h) override;
  void Lock(CFileHandle* h, uint32_t timeoutMs) override;
  void Unlock(CFileHandle* h) override;
  // Shrinking zeroes the bytes cut off; a position past the new size moves to it.
  void SetSize(CFileHandle* h, uint64_t size) override;
  // FILE_NOTFOUND_ERR when missing, FILE_MEM_ERR while a handle has it open.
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
  void GetRootName(CPath& path, std::u16string& out) override;
  void JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  // The handle's view of the block and the logical size; the address may change
  // when the block grows.
  void GetMemFilePtr(CFileHandle* h, unsigned char*& base, uint64_t& size) override;
  void OpenRoot(CPath& path, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  void OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  void CopyStorageTo(CFileHandle* dstStorage, CFileHandle* srcStorage) override;
};
