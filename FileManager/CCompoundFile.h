// Internal: the compound-file kind of the back-end interface. A path
// "file|storage|...|stream" names a stream inside a compound file, one ending in
// "|" a storage (the file itself for "file|"). The work is done by the library's
// compound-file engine (platform/compound) through its storage interfaces; an
// element that a registered handle of the process has open already is shared
// instead of being opened a second time.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Include/VekStorage.h"
#include "FileManager/CFile.h"

// The handle of an open compound storage (the root included) or stream. Every
// handle that the back-end opens, creates, clones or shares holds one reference
// on its interface, given back by CCompoundFile::Close; the destructor releases
// nothing.
class CCmpFileHandle : public CFileHandle {
 public:
  using CFileHandle::CFileHandle;
  using CFileHandle::operator=;

  // A copy with the same id and the same storage and stream, without references
  // of its own and without enumeration (the file register keeps such copies).
  CFileHandle* Clone() const override;
  // The target takes this handle's state and id, without interfaces or
  // enumeration; neither is a sole user afterwards.
  void HandOver(CFileHandle& target) override;

  IStorage* m_storage = nullptr;   // root or storage handles
  IStream* m_stream = nullptr;     // stream handles
  IEnumSTATSTG* m_enum = nullptr;  // enumeration in progress, null when none
  std::u16string m_pattern;        // its pattern
};

// An engine result as a file-manager code: the storage failures that have a
// code of their own map to it, everything else to FILE_IO_ERR.
_FM_ERROR CompoundErrorFromResult(HRESULT hr) noexcept;

// The storage mode of an open mode: read-write when FM_WRITE or FM_RDWR is set,
// else read; create with FM_CREATE; deny-write with FM_SHARE_DENY_WRITE, else
// exclusive.
uint32_t CompoundStorageMode(uint32_t mode) noexcept;

class CCompoundFile : public CFMFile {
 public:
  // The engine's stream copy; both handles must be compound streams.
  uint64_t CopyFromCurPos(CFileHandle* dst, CFileHandle* src, uint64_t count) override;
  bool IsOpen(CFileHandle* h) override;
  // Walks the path read-only from the file down: whether its last part exists
  // with the kind the path names (the file: whether it is a compound file).
  bool IsExistingStream(CPath& path) override;
  _FM_ERROR CheckStreamAccess(CPath& path, int access) override;
  void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) override;
  // Gives the handle's references back and closes its parents, each by its own
  // kind; the handle objects stay.
  void Close(CFileHandle* h) override;
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) override;
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) override;
  // A storage handle does nothing and answers 0; origins other than 0, 1, 2 are 0.
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) override;
  uint64_t Tell(CFileHandle* h) override;
  void Clone(CFileHandle* h, CFileHandle** out) override;
  uint64_t GetSize(CFileHandle* h) override;
  void Commit(CFileHandle* h, CFileHandle* parent) override;
  void Revert(CFileHandle* h) override;
  // Region locks the engine refuses are only logged; the lock record is filled
  // either way.
  void Lock(CFileHandle* h, uint32_t timeoutMs) override;
  void Unlock(CFileHandle* h) override;
  void SetSize(CFileHandle* h, uint64_t size) override;
  // "file|" removes the compound file itself (through the plain-file kind); a
  // storage or stream path removes that element; a missing element is no error.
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
  // Element names are matched with MatchWildcardName: "*.*" lists every element,
  // "*" those without a dot. The end of the list is no failure: found is false.
  void FirstElement(CFileHandle* storage, const char16_t* pattern, char16_t* name, int size, uint16_t& type,
                    bool& found) override;
  void NextElement(CFileHandle* storage, char16_t* name, int size, uint16_t& type, bool& found) override;
  bool IsExistingElement(CFileHandle* storage, const char16_t* name) override;
  // The compound file on disk: the path's drive, folder, file name and extension.
  void GetRootName(CPath& path, std::u16string& out) override;
  void JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  // A storage name ends in '|'.
  void MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) override;
  void GetMemFilePtr(CFileHandle* h, unsigned char*& base, uint64_t& size) override;
  void OpenRoot(CPath& path, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  void OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) override;
  // Empties the destination storage, then copies the source's elements into it;
  // a stream destination does nothing.
  void CopyStorageTo(CFileHandle* dstStorage, CFileHandle* srcStorage) override;

  // Gives child, opened through the storage handle storage, a parent chain of its
  // own: a copy of storage holding its own reference, so that the child stays
  // valid when the storage object it was opened through closes.
  void AttachToPrivateParent(CFileHandle* storage, CFileHandle* child);

 private:
  // Whether the storage holds an element of exactly that name (as the engine
  // compares names: wildcards in it match only themselves) whose type is
  // wantType (kHandleStorage, kHandleStream, or 0 for either); leaves the
  // storage's enumeration at it.
  bool HasElement(CFileHandle* storage, const std::u16string& name, uint16_t wantType);
  bool Exists(CPath& path);
};
