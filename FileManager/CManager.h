// Internal: the file manager's process-wide object. It is built at library load
// (row 11 of the load order) but stays idle, without registers or locks, until
// StartFileManager; every file-manager part reaches registers, locks and
// back-ends through it. Operations that need them fail with FILE_INIT_ERR while
// the file manager is stopped.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Engine/Include/FMError.h"
#include "FileManager/CCompoundFile.h"
#include "FileManager/CFile.h"
#include "FileManager/CFMSynchronize.h"
#include "FileManager/CLog.h"
#include "FileManager/CMemoryFile.h"
#include "FileManager/CNormalFile.h"
#include "FileManager/CSingleProcessFileRegister.h"

class CFMStreamExcp;

class CFMManager {
 public:
  CFMManager() = default;
  CFMManager(const CFMManager&) = delete;
  CFMManager& operator=(const CFMManager&) = delete;
  // Writes the timing report when it is active; frees nothing else (objects still
  // open at exit may point into the registers).
  virtual ~CFMManager() = default;

  // The manager while the library is loaded; null before row 11 and after its end.
  static CFMManager* Instance() noexcept;

  // Creates the locks and registers that are missing (kept when they exist).
  void Init();
  // Writes the timing report, then deletes registers and locks; open objects stay
  // open.
  void Quit();
  void CreateFileRegister();
  void CreateMemRegister();
  // Started: the registers and all three locks exist.
  bool IsStarted() const noexcept { return m_openLock != nullptr; }
  // The timing reporter: started by StartFileManager, reported by Quit.
  CLog& Timing() noexcept { return m_log; }

  // The next handle id of the file register, under its lock; ids start at 1 in
  // each new register. FILE_INIT_ERR while stopped.
  static uint32_t NewHandleId();

  // The back-end of kind 1, 2 or 4; null for any other kind.
  CFMFile* Backend(uint32_t kind) noexcept;
  // The lock around the opening and closing of public objects; null while stopped.
  CFMSynchronize* OpenCloseLock() const noexcept { return m_openLock; }

  // Register forwarders (CManagerRegisters.cpp). Each takes the register's lock
  // (running without it when it cannot be taken) and calls the register; paths lose
  // one leading "|". While the file manager is stopped the queries answer as an
  // empty register, removals do nothing and additions raise FILE_INIT_ERR.
  //
  // File register. In CanOpen, RegisterOpen and UnregisterOpen an exception other
  // than a CFMError is raised as FILE_ERR.
  bool CanOpen(const std::u16string& path, uint32_t mode);
  // No entry for the path: FILE_ERR.
  void RegisterOpen(const std::u16string& path, uint32_t mode);
  void UnregisterOpen(const std::u16string& path, uint32_t mode);
  void AddHandle(const std::u16string& path, CFileHandle* handle);
  // Removes the handle's parents, from the top of its chain down, then the handle.
  void RemoveHandle(const std::u16string& path, CFileHandle* handle);
  uint32_t GetHandleCount(const std::u16string& path);
  // Compound paths only: the first registered copy, null otherwise.
  CFileHandle* GetFirstHandle(const std::u16string& path);
  // No entry for the path: FILE_ERR.
  void SetLockRecord(const std::u16string& path, const CLockRecord& record);
  void ClearLockRecord(const std::u16string& path);
  // The mutex of the path's lock record, null without a lock; id is set when the
  // path has an entry.
  void* GetLockRecord(const std::u16string& path, uint64_t& id);
  // Memory-file register.
  CMemInformation* FindMemFile(const std::u16string& name);
  // False when the name exists already: info was not taken over.
  bool AddMemFile(const std::u16string& name, CMemInformation* info);
  // Only an entry that no handle maps goes (its block is not freed).
  void RemoveMemFile(const std::u16string& name);
  void SetMemFileSize(const std::u16string& name, uint64_t size);
  uint64_t GetMemFileSize(const std::u16string& name);
  bool IsExistingMemFile(const std::u16string& name);

  // The named mutex of a locked file (CFMMutex.cpp): a CFileMutex behind void*.
  // FILE_CANTCREATE_MUTEX_ERR when the platform gives none.
  void* CreateMutex(const std::u16string& path);
  // At most 1000 ms; true only when the mutex was signalled (null: false).
  bool WaitMutex(void* mutex);
  // False when the calling thread does not own the mutex (null: true).
  bool ReleaseMutex(void* mutex);
  // Drops the caller's reference; true.
  bool CloseMutexHandle(void* mutex);
  // Log "CFMManager::LeaveMutex%i" / "CFMManager::CloseMutex%i" with
  // FILE_CANTRELEASE_MUTEX_ERR; CloseMutex also clears the caller's handle.
  void LeaveMutex() noexcept;
  void CloseMutex(void*& mutex) noexcept;
  // The mutex of the path's lock record with a reference of the caller's own
  // (close it with CloseMutexHandle), taken under the file-register lock; null
  // without a lock.
  void* RetainLockMutex(const std::u16string& path);
  // When the handle id holds the path's lock: clears the record, releases the
  // mutex and closes it (a handle that closes keeps no lock behind).
  void DropLockOf(const std::u16string& path, uint32_t id);

  // The table of live stream objects that "?number" paths name: a number is only
  // ever looked up here, never taken as an address.
  int32_t AddStream(CFMStreamExcp* stream);
  void RemoveStream(int32_t number) noexcept;
  // The stream listed under number, or null.
  CFMStreamExcp* FindStream(int32_t number);

 private:
  static std::u16string_view KeyOf(const std::u16string& path) noexcept;

  CFileRegisterEX* m_fileRegister = nullptr;
  CShMemRegisterEX* m_memRegister = nullptr;
  CFMSynchronize* m_memLock = nullptr;
  CFMSynchronize* m_fileLock = nullptr;
  CFMSynchronize* m_openLock = nullptr;
  CNormalFile m_normal;
  CCompoundFile m_compound;
  CMemoryFile m_memory;
  CLog m_log;

  std::mutex m_streamsLock;
  std::map<int32_t, CFMStreamExcp*> m_streams;
  int32_t m_lastNumber = 0;
};

// The body of InitFileManager: raises the open-file limit to 2048, creates
// registers and locks, starts timing. 0, a CFMError's code, or FILE_INIT_ERR.
_FM_ERROR StartFileManager();
// The body of QuitFileManager: timing report, then registers and locks go.
// 0, a CFMError's code, or FILE_QUIT_ERR.
_FM_ERROR StopFileManager();

// The names of the open-mode flags set in mode, each followed by a comma, in flag
// order; other bits are not named.
void FMFlagsToString(std::u16string& out, uint32_t mode);
