// The process's one log manager: handing it out and cleaning it up at unload.
#include "logman/LogSingleton.h"

#include <mutex>
#include <new>

#include "LogMan.h"
#include "logman/LogManager.h"

namespace vek::log {

namespace {

// Guards the pointer only; constant-initialised, so it works at any point of
// load and unload.
std::mutex g_singletonLock;
CLogManager* g_singleton = nullptr;

}  // namespace

void ClearSingletonIf(CLogManager* manager) noexcept {
  std::lock_guard<std::mutex> guard(g_singletonLock);
  if (g_singleton == manager) g_singleton = nullptr;
}

}  // namespace vek::log

using vek::log::CLogManager;

void CreateLogMan(ILogMan** manager) {
  if (manager == nullptr) return;
  *manager = nullptr;
  std::lock_guard<std::mutex> guard(vek::log::g_singletonLock);
  CLogManager*& singleton = vek::log::g_singleton;
  if (singleton != nullptr && singleton->TryAddRef()) {
    *manager = singleton;
    return;
  }
  // None, or the last reference is being released: a new manager takes its place.
  CLogManager* created = nullptr;
  try {
    created = new CLogManager();
  } catch (const std::bad_alloc&) {
    return;
  }
  singleton = created;
  *manager = created;  // the construction reference becomes the caller's
}

void CleanUpLogManager(void* except) {
  CLogManager* manager;
  {
    std::lock_guard<std::mutex> guard(vek::log::g_singletonLock);
    manager = vek::log::g_singleton;
    vek::log::g_singleton = nullptr;
    if (manager == nullptr || manager == except || !manager->TryAddRef()) return;
  }
  // References may still be held by modules of client code: the manager is shut
  // down and silenced, and freed by whichever release is the last.
  manager->ShutdownForUnload();
  manager->Release();
}
