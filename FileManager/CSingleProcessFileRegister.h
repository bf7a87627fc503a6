// Internal: the in-process registers of the file manager and the registrars that
// public objects record their handles with.
//
// Only the handle-id counter is part of the library so far. The register of open
// handles, share counters and lock records is not: it answers as a register in
// which nothing is registered (no handles, every open allowed, no lock), and the
// registrars record nothing. Sharing between handles is then what the plain-file
// back-end's own share markers enforce.
#pragma once

#include <cstdint>
#include <string_view>

class CFileHandle;
class CFMManager;

// The file register: one entry per path with registered handles.
class CFileRegisterEX {
 public:
  virtual ~CFileRegisterEX() = default;

  // Counter + 1; the first id is 1.
  uint32_t NewHandleId() noexcept { return ++m_nextId; }
  uint32_t GetHandleCount(std::u16string_view key) const noexcept;
  bool CanOpen(std::u16string_view key, uint32_t mode) const noexcept;
  // The mutex of the path's lock record, null without one; id is then untouched.
  void* GetLockRecord(std::u16string_view key, uint64_t& id) const noexcept;

 private:
  uint32_t m_nextId = 0;
};

// The memory-file register.
class CShMemRegisterEX {
 public:
  virtual ~CShMemRegisterEX() = default;
};

// Records a public object's handles with the manager's file register.
class CFMRegister {
 public:
  explicit CFMRegister(CFMManager* manager) : m_manager(manager) {}
  virtual ~CFMRegister() = default;
  virtual void Register(CFileHandle* handle);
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
