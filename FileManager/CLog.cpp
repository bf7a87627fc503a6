// The file manager's timing report through its log module.
#include "FileManager/CLog.h"

#include <cstdint>

#include "FileManager/FMTrace.h"

namespace {
constexpr const char* kSource = "..\\..\\FileManager\\CLog";
// One flag for all CLog objects. The log module is given its address, so it must have static
// storage.
bool g_timing = false;
}  // namespace

bool& CLog::TimingFlag() noexcept { return g_timing; }

CLog::~CLog() {
  if (m_active) Report();
}

void CLog::Start() {
  if (ILogModule* log = vek::log_module(VEKMOD_FILES)) {
    log->ResetThreadTimer();
    log->BindVarBool("FmTiming", &g_timing);
    log->GetVarBool("FmTiming", &g_timing);
  }
  m_active = true;
}

// Clearing m_active at the end keeps the destructor from reporting a second time.
void CLog::Report() {
  ILogModule* log = vek::log_module(VEKMOD_FILES);
  if (g_timing && log != nullptr) {
    unsigned ticks = static_cast<unsigned>(-1);
    log->GetThreadTimer(&ticks);
    // The timer counts milliseconds: 1500 ticks print as 1.5 seconds, and a value left at its
    // start prints as -0.001.
    log->Print(llTrace, kSource, __LINE__, "Time spent in the FileManager module = %f seconds",
               static_cast<int32_t>(ticks) / 1000.0);
  }
  if (log != nullptr) log->UnbindVar("FmTiming");
  m_active = false;
}
