// The library-level start and release of logging, and the module table they fill.
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "LogMan.h"
#include "RmFastMem.h"
#include "logman/LogConfigSearch.h"
#include "logman/LogText.h"

// Starts and stops logging by a count shared by all callers. The first VantrelInit creates the
// manager, loads the configuration and fills g_VekLogModules; the VantrelRelease that brings the
// count to 0 empties the table and lets the manager go. In between, LPrintAllAssert prints through
// the table and VantrelCreateModule can replace one entry.
ILogMan* g_ILogManager = nullptr;

namespace {

// Serialises start, release and re-creation. It lives as long as the process
// (constant-initialised, trivially destroyed), so calls during unload stay safe.
std::mutex g_LogInitLock;
uint32_t g_LogStartCount = 0;
bool g_LogModulesReady = false;

}  // namespace

// Returns 1 only from the call that starts logging, and only if module 0 was created; later calls
// return 0 and just count. The count rises even after a failure, so every call needs its
// VantrelRelease.
int VantrelInit(const char* iniName) {
  std::lock_guard<std::mutex> guard(g_LogInitLock);
  int result = 0;
  if (g_LogStartCount == 0) {
    std::string path;
    try {
      path = vek::log::FindLogConfig(iniName);
    } catch (const std::bad_alloc&) {
    }
    CreateLogMan(&g_ILogManager);
    // Cleared before loading, so that a failed start leaves null entries, which LPrintAllAssert
    // skips.
    for (ILogModule*& entry : g_VekLogModules) entry = nullptr;
    if (g_ILogManager != nullptr && !path.empty() && g_ILogManager->LoadConfig(path.c_str()) == S_OK) {
      result = g_ILogManager->CreateModule(g_VekModNames[0], &g_VekLogModules[0]) == S_OK ? 1 : 0;
      g_LogModulesReady = true;
      for (int i = 1; i < VEK_LOG_MODULE_COUNT; ++i) {
        g_ILogManager->CreateModule(g_VekModNames[i], &g_VekLogModules[i]);
      }
    }
  }
  ++g_LogStartCount;
  return result;
}

int VantrelRelease() {
  std::lock_guard<std::mutex> guard(g_LogInitLock);
  if (g_LogStartCount == 0) return 0;
  if (--g_LogStartCount > 0) {
    QuitTidyUpMT();  // the small-block allocator's workers start again when needed
    return 1;
  }
  for (ILogModule*& entry : g_VekLogModules) {
    ILogModule* module = entry;
    entry = nullptr;
    if (module != nullptr) module->Release();
  }
  if (g_ILogManager != nullptr) {
    ILogMan* manager = g_ILogManager;
    g_ILogManager = nullptr;
    manager->Release();
  }
  g_LogModulesReady = false;
  return 1;
}

void VantrelCreateModule(int index) {
  if (index < 0 || index >= VEK_LOG_MODULE_COUNT) return;
  std::lock_guard<std::mutex> guard(g_LogInitLock);
  if (g_LogStartCount == 0 || !g_LogModulesReady || g_ILogManager == nullptr) return;
  ILogModule* created = nullptr;
  if (g_ILogManager->CreateModule(g_VekModNames[index], &created) != S_OK) created = nullptr;
  ILogModule* old = g_VekLogModules[index];
  // The slot is switched before the old reference is released; a failed creation leaves it null.
  g_VekLogModules[index] = created;
  if (old != nullptr) old->Release();
}

void LPrintAllAssert(tagVEKMODULES module, ELogLevel level, const char* file, int32_t line, const char* fmt,
                     ...) {
  int index = static_cast<int>(module);
  if (index < 0 || index >= VEK_LOG_MODULE_COUNT || fmt == nullptr) return;
  ILogModule* target = g_VekLogModules[index];
  if (target == nullptr) return;
  char text[2000];
  va_list args;
  va_start(args, fmt);
  vek::log::vformat_to(text, sizeof(text), fmt, args);
  va_end(args);
  // The text goes in as an argument of "%s", so a percent sign in it is not read as a format
  // again.
  target->Print(level, file, line, "%s", text);
}
