// The file manager's process-wide object: start and stop, handle ids, the
// forwarders to its registers, and the table of live streams.
#include "FileManager/CManager.h"

#include <atomic>
#include <new>

#include "Engine/Include/FMFlags.h"
#include "FileManager/FMLife.h"
#include "FileManager/FMRaise.h"
#include "platform/PlainFile.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CManager";

alignas(CFMManager) unsigned char g_storage[sizeof(CFMManager)];
std::atomic<CFMManager*> g_manager{nullptr};

}  // namespace

namespace vek::fm {

void BuildManager() noexcept { g_manager.store(new (g_storage) CFMManager, std::memory_order_release); }

// The object itself stays in its storage: a stream still open at exit (a static
// object of a client) can close through the stateless back-ends afterwards.
void DestroyManager() noexcept {
  CFMManager* manager = g_manager.exchange(nullptr, std::memory_order_acq_rel);
  if (manager == nullptr) return;
  try {
    if (manager->Timing().Active()) manager->Timing().Report();
  } catch (...) {
  }
}

}  // namespace vek::fm

CFMManager* CFMManager::Instance() noexcept { return g_manager.load(std::memory_order_acquire); }

// ---- Start and stop ---------------------------------------------------------------

void CFMManager::CreateFileRegister() {
  if (m_fileRegister == nullptr) m_fileRegister = new CFileRegisterEX;
}

void CFMManager::CreateMemRegister() {
  if (m_memRegister == nullptr) m_memRegister = new CShMemRegisterEX;
}

namespace {

// Runs make under lock when it can be taken (a lock that cannot be taken skips
// the step); any failure releases the lock and is raised as FILE_ERR.
template <class F>
void UnderLock(CFMSynchronize* lock, F&& make) {
  CFMLockGuard guard(lock);
  try {
    if (guard.Taken()) make();
  } catch (...) {
    guard.Release();
    vek::fm::Raise(FILE_ERR, kSource, __LINE__);
  }
}

// Deletes a register under its lock, then the lock itself, also when that fails.
template <class R>
void DeleteUnderLock(CFMSynchronize*& lock, R*& reg) {
  try {
    UnderLock(lock, [&] {
      delete reg;
      reg = nullptr;
    });
  } catch (...) {
    delete lock;
    lock = nullptr;
    throw;
  }
  delete lock;
  lock = nullptr;
}

}  // namespace

void CFMManager::Init() {
  if (m_fileLock == nullptr) m_fileLock = new CFMCriticalSection;
  UnderLock(m_fileLock, [this] { CreateFileRegister(); });
  if (m_memLock == nullptr) m_memLock = new CFMCriticalSection;
  UnderLock(m_memLock, [this] { CreateMemRegister(); });
  if (m_openLock == nullptr) m_openLock = new CFMCriticalSection;
}

void CFMManager::Quit() {
  m_log.Report();
  if (m_fileLock == nullptr) return;
  DeleteUnderLock(m_fileLock, m_fileRegister);
  DeleteUnderLock(m_memLock, m_memRegister);
  delete m_openLock;
  m_openLock = nullptr;
}

_FM_ERROR StartFileManager() {
  vek::platform::raise_open_file_limit(2048);
  try {
    CFMManager* manager = CFMManager::Instance();
    if (manager == nullptr) return FILE_INIT_ERR;
    manager->Init();
    manager->Timing().Start();
    return 0;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    return FILE_INIT_ERR;
  }
}

_FM_ERROR StopFileManager() {
  try {
    CFMManager* manager = CFMManager::Instance();
    if (manager == nullptr) return 0;
    manager->Quit();
    return 0;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  } catch (...) {
    return FILE_QUIT_ERR;
  }
}

uint32_t CFMManager::NewHandleId() {
  CFMManager* manager = Instance();
  if (manager == nullptr || manager->m_fileLock == nullptr)
    vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not started");
  CFMLockGuard guard(manager->m_fileLock);
  if (manager->m_fileRegister == nullptr)
    vek::fm::Raise(FILE_INIT_ERR, kSource, __LINE__, "the file manager is not started");
  return manager->m_fileRegister->NewHandleId();
}

CFMFile* CFMManager::Backend(uint32_t kind) noexcept {
  switch (kind) {
    case kKindPlain: return &m_normal;
    case kKindCompound: return &m_compound;
    case kKindMemory: return &m_memory;
    default: return nullptr;
  }
}

// ---- Live streams -------------------------------------------------------------------

int32_t CFMManager::AddStream(CFMStreamExcp* stream) {
  std::lock_guard<std::mutex> lock(m_streamsLock);
  // Positive numbers only, never one that is in use.
  do {
    m_lastNumber = m_lastNumber == INT32_MAX ? 1 : m_lastNumber + 1;
  } while (m_streams.count(m_lastNumber) != 0);
  m_streams.emplace(m_lastNumber, stream);
  return m_lastNumber;
}

void CFMManager::RemoveStream(int32_t number) noexcept {
  std::lock_guard<std::mutex> lock(m_streamsLock);
  m_streams.erase(number);
}

CFMStreamExcp* CFMManager::FindStream(int32_t number) {
  std::lock_guard<std::mutex> lock(m_streamsLock);
  auto it = m_streams.find(number);
  return it != m_streams.end() ? it->second : nullptr;
}

// ---- Flag names -------------------------------------------------------------------------

void FMFlagsToString(std::u16string& out, uint32_t mode) {
  static const struct {
    uint32_t flag;
    const char16_t* name;
  } kNames[] = {
      {FM_CREATE, u"FM_CREATE,"},
      {FM_READ, u"FM_READ,"},
      {FM_WRITE, u"FM_WRITE,"},
      {FM_RDWR, u"FM_RDWR,"},
      {FM_APPEND, u"FM_APPEND,"},
      {FM_DIRECT, u"FM_DIRECT,"},
      {FM_SHARE_DENY_NONE, u"FM_SHARE_DENY_NONE,"},
      {FM_SHARE_DENY_READ, u"FM_SHARE_DENY_READ,"},
      {FM_SHARE_DENY_WRITE, u"FM_SHARE_DENY_WRITE,"},
      {FM_SHARE_EXCLUSIVE, u"FM_SHARE_EXCLUSIVE,"},
  };
  out.clear();
  for (const auto& entry : kNames) {
    if ((mode & entry.flag) != 0) out += entry.name;
  }
}
