// The per-file mutexes, the manager's operations on them, and the named-mutex
// lock object.
#include "FileManager/CFMMutex.h"

#include "FileManager/CManager.h"
#include "FileManager/FMRaise.h"
#include "platform/FileName.h"

using vek::platform::WaitResult;

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CFMMutex";
constexpr const char* kManagerSource = "..\\..\\FileManager\\CManager";

constexpr FileMutexCalls kDefaultCalls = {
    &vek::platform::named_mutex_create, &vek::platform::named_mutex_wait, &vek::platform::named_mutex_release,
    &vek::platform::named_mutex_close};
// The table in force. It starts as a copy, so kDefaultCalls stays unchanged for whoever restores
// it after a replacement.
FileMutexCalls g_calls = kDefaultCalls;

// Whether the mutex existed is dropped: creating it and joining one that another process made
// count alike.
vek::platform::NamedMutex* CreateNamed(std::u16string_view name) {
  bool existed = false;
  return g_calls.create(vek::platform::os_name(name), &existed);
}

// Ownership that comes with an abandoned wait is handed back at once: the caller
// treats the wait as failed and would otherwise keep the mutex until its thread
// ends, locking everyone else out.
bool Obtained(vek::platform::NamedMutex* mutex, WaitResult result) noexcept {
  if (result == WaitResult::kSignalled) return true;
  if (result == WaitResult::kAbandoned) g_calls.release(mutex);
  return false;
}

}  // namespace

FileMutexCalls& file_mutex_calls() noexcept { return g_calls; }
const FileMutexCalls& default_file_mutex_calls() noexcept { return kDefaultCalls; }

std::u16string FileMutexName(std::u16string_view fullName) {
  std::u16string name(fullName);
  for (char16_t& c : name) {
    if (c == u'\\' || c == u'/') c = u'@';
  }
  return name;
}

// ---- Per-file mutexes -------------------------------------------------------------------

CFileMutex* CFileMutex::Create(std::u16string_view fullName) {
  vek::platform::NamedMutex* mutex = CreateNamed(FileMutexName(fullName));
  if (mutex == nullptr) vek::fm::Raise(FILE_CANTCREATE_MUTEX_ERR, kManagerSource, __LINE__);
  return new CFileMutex(mutex);
}

void CFileMutex::Close() noexcept {
  // fetch_sub gives the count before the decrement, so 1 means the last reference. With two
  // holders the first Close sees 2 and leaves. The acquire-release order makes the other holders'
  // use of the object finish before the delete.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  g_calls.close(m_mutex);
  delete this;
}

bool CFileMutex::Wait() noexcept { return Obtained(m_mutex, g_calls.wait(m_mutex, kFMMutexWaitMs)); }

bool CFileMutex::Release() noexcept { return g_calls.release(m_mutex); }

void* CFMManager::CreateMutex(const std::u16string& path) { return CFileMutex::Create(path); }

bool CFMManager::WaitMutex(void* mutex) {
  // Null counts as not obtained, whereas ReleaseMutex below takes null as nothing to do. The
  // inactive validator's CheckLock gives null, so Lock on a stream opened without FM_CHECKED ends
  // in FILE_ACCESS_ERR.
  return mutex != nullptr && static_cast<CFileMutex*>(mutex)->Wait();
}

bool CFMManager::ReleaseMutex(void* mutex) {
  return mutex == nullptr || static_cast<CFileMutex*>(mutex)->Release();
}

bool CFMManager::CloseMutexHandle(void* mutex) {
  if (mutex != nullptr) static_cast<CFileMutex*>(mutex)->Close();
  return true;
}

void CFMManager::LeaveMutex() noexcept {
  vek::fm::LogFailure(kManagerSource, __LINE__, "CFMManager::LeaveMutex%i", FILE_CANTRELEASE_MUTEX_ERR);
}

void CFMManager::CloseMutex(void*& mutex) noexcept {
  vek::fm::LogFailure(kManagerSource, __LINE__, "CFMManager::CloseMutex%i", FILE_CANTRELEASE_MUTEX_ERR);
  mutex = nullptr;
}

void* CFMManager::RetainLockMutex(const std::u16string& path) {
  // The lookup and the Retain share one hold of the lock; otherwise DropLockOf could clear the
  // record and close the mutex between them. The caller gives its reference back with
  // CloseMutexHandle.
  CFMLockGuard guard(m_fileLock);
  uint64_t id = 0;
  void* mutex = m_fileRegister != nullptr ? m_fileRegister->GetLockRecord(KeyOf(path), id) : nullptr;
  if (mutex != nullptr) static_cast<CFileMutex*>(mutex)->Retain();
  return mutex;
}

void CFMManager::DropLockOf(const std::u16string& path, uint32_t id) {
  void* mutex = nullptr;
  {
    CFMLockGuard guard(m_fileLock);
    if (m_fileRegister == nullptr) return;
    uint64_t holder = 0;
    mutex = m_fileRegister->GetLockRecord(KeyOf(path), holder);
    // Only the handle whose id is in the record may drop the lock; for another id the record
    // stays.
    if (mutex == nullptr || holder != id) return;
    m_fileRegister->ClearLockRecord(KeyOf(path));
  }
  // Done outside the register lock, after the record is gone, so no new waiter can find this
  // mutex. A waiter that retained it earlier keeps it alive past the close.
  if (!ReleaseMutex(mutex)) LeaveMutex();
  if (!CloseMutexHandle(mutex)) CloseMutex(mutex);
}

// ---- The lock object ---------------------------------------------------------------------

CFMMutex::CFMMutex(std::u16string name) : m_name(std::move(name)), m_mutex(CreateNamed(m_name)) {
  // A constructor that throws runs no destructor, so ~CFMMutex never meets a null mutex.
  if (m_mutex == nullptr) vek::fm::Raise(FILE_CANTCREATE_MUTEX_ERR, kSource, __LINE__);
}

CFMMutex::~CFMMutex() {
  g_calls.close(m_mutex);
  m_mutex = nullptr;
}

// False is never returned: a wait without success raises instead.
bool CFMMutex::Lock() {
  if (!Obtained(m_mutex, g_calls.wait(m_mutex, kFMMutexWaitMs)))
    vek::fm::Raise(FILE_CANTRELEASE_MUTEX_ERR, kSource, __LINE__);
  return true;
}

bool CFMMutex::Unlock() {
  if (!g_calls.release(m_mutex)) vek::fm::Raise(FILE_CANTRELEASE_MUTEX_ERR, kSource, __LINE__);
  return true;
}
