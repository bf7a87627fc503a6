// Internal: the back-end interface of the file manager (one stateless object per
// storage kind) and the file handle that carries the state of one open object.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/Include/FMError.h"
#include "FileManager/CFMNode.h"

class CPath;
class CPathPart;
class CFMStreamExcp;

// Back-end kind numbers, as in path kind flags and handle kinds.
inline constexpr uint32_t kKindPlain = 1;
inline constexpr uint32_t kKindCompound = 2;
inline constexpr uint32_t kKindMemory = 4;
// Handle kinds: stream 16 or storage 32, plus the back-end kind.
inline constexpr uint32_t kHandleStream = 16;
inline constexpr uint32_t kHandleStorage = 32;

// The lock a stream holds on its file: where, how much, which handle, and the
// file's mutex while the lock lasts.
struct CLockRecord {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint64_t id = 0;  // 0: no lock
  void* mutex = nullptr;
};

// The state of one open file, folder, element or memory block. A handle owns its
// parent: deleting it deletes the handles above it (a stream owns the storages it
// was opened through). The children map is not owned.
class CFileHandle : public CFMNode {
 public:
  explicit CFileHandle(uint32_t id = UINT32_MAX) : m_id(id) {}
  ~CFileHandle() override;

  // A child put under a key that already has one replaces it; the replaced child is
  // deleted without taking this handle (its parent) with it.
  void AddChild(const CKey& key, CFMNode* child) override;
  // A new handle of the same kind with a new id and this handle's state.
  virtual CFileHandle* Clone() const = 0;
  // Makes node this handle's child under this handle's name.
  virtual void Attach(CFileHandle* node);
  // Prepares target as a second handle on this open object: neither is a sole user
  // afterwards, the state is copied and the target's lock record is cleared.
  virtual void HandOver(CFileHandle& target);

  // Copies the state (not the id, the parent or the children).
  CFileHandle& operator=(const CFileHandle& other);

  // The state a back-end sets after opening; the handle stops being a sole user
  // when mode has share bits other than FM_SHARE_EXCLUSIVE alone.
  void SetOpenState(const std::u16string& name, uint32_t mode, uint32_t kind, CFMError* owner);

  uint32_t Id() const noexcept { return m_id; }
  // The file register gives its copies the id of the handle they stand for.
  void SetId(uint32_t id) noexcept { m_id = id; }
  const std::u16string& Name() const noexcept { return m_name; }
  uint32_t Mode() const noexcept { return m_mode; }
  uint32_t Kind() const noexcept { return m_kind; }
  bool IsStorage() const noexcept { return (m_kind & kHandleStorage) != 0; }
  CFMError* Owner() const noexcept { return m_owner; }
  void SetOwner(CFMError* owner) noexcept { m_owner = owner; }
  bool SoleUser() const noexcept { return m_soleUser != 0; }
  CLockRecord& LockRecord() noexcept { return m_lock; }
  bool Temporary() const noexcept { return m_temporary != 0; }
  void SetTemporary(bool temporary) noexcept { m_temporary = temporary ? 1 : 0; }
  uint64_t StartOffset() const noexcept { return m_startOffset; }
  void SetStartOffset(uint64_t offset) noexcept { m_startOffset = offset; }
  CFileHandle* ParentHandle() const noexcept { return static_cast<CFileHandle*>(m_parent); }
  // Forgets the parent without deleting it.
  void ReleaseParent() noexcept { m_parent = nullptr; }

 protected:
  CFileHandle(const CFileHandle&) = delete;

  uint32_t m_id;
  std::u16string m_name;
  CFMError* m_owner = nullptr;
  uint32_t m_mode = 0;
  uint32_t m_kind = 0;
  uint8_t m_soleUser = 1;
  CLockRecord m_lock;
  uint8_t m_temporary = 0;
  uint64_t m_startOffset = 0;
};

// One storage kind. Kinds keep no state; every call names the handle it works on.
// Every failure is raised as a CFMError. Positions and sizes are 64-bit, transfers
// 32-bit; a name result goes into a growable string.
class CFMFile {
 public:
  virtual ~CFMFile();

  // Copies up to count bytes from the source's position to the destination's;
  // returns the bytes written. A write that falls short is logged, the source moved
  // back by what was not written, and the copy goes on; a write that takes nothing
  // at all ends the copy.
  virtual uint64_t CopyFromCurPos(CFileHandle* dst, CFileHandle* src, uint64_t count);
  // Copies a whole stream by paths (both opened FM_RDWR|FM_DIRECT|FM_SHARE_EXCLUSIVE).
  virtual void Copy(const char16_t* dst, const char16_t* src);
  // Makes the destination's content the whole source; both end at the source's
  // position before the call.
  virtual void CopyStream(CFileHandle* dst, CFileHandle* src);
  // With size 0 the name's length; else the name copied into buffer, cut to
  // size - 1 characters (logged); returns the characters copied.
  virtual int GetName(CFileHandle* h, char16_t* buffer, int size);
  // Moves a stream by paths: copies, then removes the source.
  virtual void Move(const char16_t* dst, const char16_t* src);
  virtual bool IsOpen(CFileHandle* h) = 0;
  virtual bool IsExistingStream(CPath& path) = 0;
  // access: 0 existence, 2 write, 4 read, 6 both. 0, FILE_NOTFOUND_ERR or the
  // refusal's code; raises nothing.
  virtual _FM_ERROR CheckStreamAccess(CPath& path, int access) = 0;
  virtual void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner) = 0;
  // Closes the object behind the handle; the handle object stays.
  virtual void Close(CFileHandle* h) = 0;
  virtual uint32_t Read(CFileHandle* h, void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count) = 0;
  // origin 0 begin, 1 current, 2 end; returns the new position.
  virtual uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin) = 0;
  virtual uint64_t Tell(CFileHandle* h) = 0;
  // A new handle on the same open object at the same position.
  virtual void Clone(CFileHandle* h, CFileHandle** out) = 0;
  virtual uint64_t GetSize(CFileHandle* h) = 0;
  virtual void Commit(CFileHandle* h, CFileHandle* parent) = 0;
  virtual void Revert(CFileHandle* h) = 0;
  // Locks the whole current size against other opens; fills the lock record.
  virtual void Lock(CFileHandle* h, uint32_t timeoutMs) = 0;
  virtual void Unlock(CFileHandle* h) = 0;
  virtual void SetSize(CFileHandle* h, uint64_t size) = 0;
  virtual void Remove(const char16_t* path, CFMError* owner, bool force) = 0;
  virtual void CopyTo(CFileHandle* dstStorage, CFileHandle* srcStorage) = 0;
  virtual bool IsExistingStorage(CPath& path) = 0;
  virtual void OpenStream(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                          CFMError* owner) = 0;
  virtual void OpenStorage(CFileHandle* storage, const char16_t* name, uint32_t mode, CFileHandle** out,
                           CFMError* owner) = 0;
  virtual void MoveElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                             const char16_t* newName) = 0;
  virtual void CopyElementTo(CFileHandle* srcStorage, const char16_t* name, CFileHandle* dstStorage,
                             const char16_t* newName) = 0;
  virtual void RemoveElement(CFileHandle* storage, const char16_t* name, bool force) = 0;
  virtual void RenameElement(CFileHandle* storage, const char16_t* oldName, const char16_t* newName) = 0;
  // type: 16 stream, 32 storage.
  virtual void FirstElement(CFileHandle* storage, const char16_t* pattern, char16_t* name, int size,
                            uint16_t& type, bool& found) = 0;
  virtual void NextElement(CFileHandle* storage, char16_t* name, int size, uint16_t& type, bool& found) = 0;
  virtual bool IsExistingElement(CFileHandle* storage, const char16_t* name) = 0;
  virtual void GetRootName(CPath& path, std::u16string& out) = 0;
  virtual void JoinStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) = 0;
  virtual void JoinStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) = 0;
  virtual void MakeStorageName(CFileHandle* storage, const char16_t* name, std::u16string& out) = 0;
  virtual void MakeStreamName(CFileHandle* storage, const char16_t* name, std::u16string& out) = 0;
  virtual void GetMemFilePtr(CFileHandle* h, unsigned char*& base, uint64_t& size) = 0;
  virtual void OpenRoot(CPath& path, CFileHandle** h, uint32_t mode, CFMError* owner) = 0;
  // Opens the parts of a parsed path parents first, up to part.
  virtual void OpenPath(CPath& path, CPathPart* part, CFileHandle** h, uint32_t mode, CFMError* owner) = 0;
  virtual void CopyStorageTo(CFileHandle* dstStorage, CFileHandle* srcStorage) = 0;

  // The copy of CopyFromCurPos between two public streams, through their own read,
  // write and seek.
  static uint64_t CopyFromCurPos(CFMStreamExcp& dst, CFMStreamExcp& src, uint64_t count);
  // A new empty file with the prefix "IST" in the temporary folder (created 0600,
  // never over an existing name); its name.
  static void MakeTempFileName(std::u16string& out);

 protected:
  CFMFile() = default;
};
