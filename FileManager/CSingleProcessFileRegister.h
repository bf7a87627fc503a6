// Internal: the in-process registers of the file manager and the registrars that
// public objects record their handles with. The file register knows, per path,
// the handles open on it, their opens by access and share mode, and the lock a
// stream holds; the memory-file register keeps the named memory files.
//
// Windows refuses conflicting opens itself; Linux does not, so between the handles
// of one process these registers are what enforces the share modes (between
// processes the plain-file back-end's open-file-description markers do).
//
// The registers take no lock of their own: every call comes through a forwarder of
// CFMManager that holds the register's lock.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "FileManager/CFile.h"

class CFMManager;

// Open counts of one path: by access and by share mode.
class CShareInfo {
 public:
  virtual ~CShareInfo() = default;

  // Whether a new open with mode agrees with the opens counted here.
  bool Allows(uint32_t mode) const noexcept;
  // Counts an open of mode in (step +1) or out (step -1). Only an access byte of
  // exactly FM_READ, FM_WRITE or FM_RDWR counts as access, and only a share value
  // of exactly one share flag counts as share mode. A counter never goes below 0.
  void Count(uint32_t mode, int step) noexcept;

  uint16_t m_readers = 0;
  uint16_t m_writers = 0;
  uint16_t m_denyNone = 0;  // kept, never consulted
  uint16_t m_denyRead = 0;
  uint16_t m_denyWrite = 0;
  uint16_t m_exclusive = 0;
};

// One registered handle: a copy with the registered handle's id and no parent,
// and how often that id was registered.
struct HandleRecord {
  std::unique_ptr<CFileHandle> m_copy;
  uint32_t m_count = 0;
};

// What the file register knows of one path.
class CFileInformation {
 public:
  virtual ~CFileInformation() = default;

  std::list<HandleRecord> m_handles;
  std::list<HandleRecord>::iterator m_cursor = m_handles.end();  // GetFirstHandle's enumeration
  CLockRecord m_lock;
  CShareInfo m_share;
};

// The file register: one entry per path with registered handles, from the first
// AddHandle of the path to the removal of its last record. Keys are made by
// FileKey; every operation takes the path as the caller wrote it.
class CFileRegisterEX {
 public:
  virtual ~CFileRegisterEX() = default;

  // Plain file names compare as the file system does, case and all; memory-file
  // names ("*name") and the storage and stream names inside a compound file
  // ("file|storage|stream") compare without ASCII case. Keys have no length limit.
  static std::u16string FileKey(std::u16string_view path);

  // Counter + 1; the first id is 1, ids are never reused by this register.
  uint32_t NewHandleId() noexcept { return ++m_nextId; }

  // The share rules: without an entry every open is allowed.
  bool CanOpen(std::u16string_view path, uint32_t mode) const;
  // Counts an open of mode in or out; RegisterOpen without an entry raises
  // FILE_ERR, UnregisterOpen without one does nothing.
  void RegisterOpen(std::u16string_view path, uint32_t mode);
  void UnregisterOpen(std::u16string_view path, uint32_t mode);

  // Records a copy of handle (made with CFileHandle::Clone), creating the entry
  // when missing; a second registration of the same id only counts up.
  void AddHandle(std::u16string_view path, const CFileHandle& handle);
  // Counts the record of handle's id down and drops it at 0; an entry left without
  // records goes with its counters and lock record. Unknown paths and ids: nothing.
  void RemoveHandle(std::u16string_view path, const CFileHandle& handle) noexcept;
  // The number of handle records of path; 0 without entry.
  uint32_t GetHandleCount(std::u16string_view path) const;
  // The first registered copy of path, moving the entry's cursor past it; null
  // without entry or records.
  CFileHandle* GetFirstHandle(std::u16string_view path);

  // Lock records: Set and Clear raise FILE_ERR without entry. Get gives the mutex
  // of the record and sets id when the path has an entry; null when no handle
  // holds a lock (id 0) or there is no entry (id untouched).
  void SetLockRecord(std::u16string_view path, const CLockRecord& record);
  void ClearLockRecord(std::u16string_view path);
  void* GetLockRecord(std::u16string_view path, uint64_t& id) const;

 private:
  CFileInformation* Find(std::u16string_view path) const;
  CFileInformation& Existing(std::u16string_view path, int line) const;

  std::map<std::u16string, std::unique_ptr<CFileInformation>, std::less<>> m_entries;
  uint32_t m_nextId = 0;
};

// One named memory file. The memory-file back-end keeps everything but the name:
// it maps, grows and frees the block; the register only finds the entry.
class CMemInformation {
 public:
  // The size of a new memory file's zero-filled block.
  static constexpr uint64_t kInitialBlock = 4096;

  // A new entry with an empty name, no view, size 0, map count 0 and a fresh
  // zero-filled block of kInitialBlock bytes; null when either allocation fails.
  static CMemInformation* Create() noexcept;
  // Frees the name only; the block belongs to whoever removes the memory file.
  virtual ~CMemInformation() = default;

  // The block comes from the library heap (vek::heap_calls()); this gives it back
  // and leaves no block.
  void FreeBlock() noexcept;

  std::u16string m_name;
  unsigned char* m_mapped = nullptr;  // the block while a handle maps it
  unsigned char* m_block = nullptr;
  // Bytes allocated for the block: the heap cannot be asked for a block's size here.
  uint64_t m_capacity = 0;
  uint64_t m_size = 0;     // logical size, never above the capacity
  int32_t m_mapCount = 0;  // handles that map the block

 private:
  CMemInformation() = default;
};

// The memory-file register: name (without ASCII case) to entry.
class CShMemRegisterEX {
 public:
  // Deletes the entries. Blocks that no handle maps are freed with them, since
  // nothing could reach them afterwards; an entry still mapped stays alive for the
  // handles that point at it.
  virtual ~CShMemRegisterEX();

  CMemInformation* Find(std::u16string_view name) const;
  // Takes info over under name; an existing name keeps its entry and info is not
  // inserted (false: the caller still owns it).
  bool Add(std::u16string_view name, CMemInformation* info);
  // Deletes the entry (not its block) when its map count is 0; a mapped entry or an
  // unknown name: nothing.
  void Remove(std::u16string_view name) noexcept;
  void SetSize(std::u16string_view name, uint64_t size) noexcept;
  // The logical size; 0 without entry.
  uint64_t GetSize(std::u16string_view name) const;
  bool Exists(std::u16string_view name) const { return Find(name) != nullptr; }

 private:
  std::map<std::u16string, CMemInformation*, std::less<>> m_entries;
};

// Records a public object's handles with the manager's file register: the handle
// with its open counted, then each parent up its chain without counting.
class CFMRegister {
 public:
  explicit CFMRegister(CFMManager* manager) : m_manager(manager) {}
  virtual ~CFMRegister() = default;
  virtual void Register(CFileHandle* handle);
  // Ends the lock the handle still holds on its file, counts the open out and
  // removes the handle and its parents.
  virtual void Unregister(CFileHandle* handle);

 protected:
  CFMManager* m_manager;
};

// The registrar of objects opened without FM_CHECKED: records nothing.
class CFMRegisterNO : public CFMRegister {
 public:
  using CFMRegister::CFMRegister;
  void Register(CFileHandle*) override {}
  void Unregister(CFileHandle*) override {}
};
