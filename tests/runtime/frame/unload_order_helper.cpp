// Helper for unload_order_test: prints each unload step of the library as it runs,
// with the state of the numbered sections at that moment, and at the last step
// shows that late calls into the library are still safe.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Engine/Include/ApiTrace.h"
#include "Engine/Include/RmTls.h"
#include "Engine/Include/VekCS.h"
#include "Engine/Include/VekErr.h"
#include "runtime/LibraryInit.h"
#include "runtime/RmNumberedCS.h"

namespace {

void Emit(const char* text) {
  const ssize_t n = write(STDOUT_FILENO, text, std::strlen(text));
  (void)n;
}

// Everything the library offers to a late caller, once its state has been torn down.
void LateCalls() {
  RMTLSDATA* record = GetRmTLSData();
  record->m_Error.m_Text.set("late");
  return_apilevel(FILE_OPEN_ERR);
  const bool recorded = record->m_Error.m_First == FILE_OPEN_ERR;
  const bool entered = kVekEnterCriticalSection(CS_RECORD_FILES) == 0 && kVekLeaveCriticalSection(4) == 0;
  ENTER_CRITICAL_SECTION guard(CS_SETTINGS_TREE);
  const bool info = RmGetErrorInfo(FILE_OPEN_ERR, nullptr) == RCI_FILE;
  kVekResetErrorsAndLevels();
  Emit(recorded && entered && info ? " late-calls-ok" : " late-calls-FAILED");
}

void Observe(int step) {
  char text[32];
  const bool live = vek::numbered_section(0)->m_Live == kVekCsLive;
  std::snprintf(text, sizeof text, " %d:%s", step, live ? "live" : "dead");
  Emit(text);
  if (step == 1) LateCalls();
}

VEK_CRITICAL_SECTION& Owned() {
  static VEK_CRITICAL_SECTION s_owned;
  return s_owned;
}

// Runs after Owned() was destroyed (registered before it was constructed).
void UseOwnedAfterDestruction() {
  ENTER_CRITICAL_SECTION guard(Owned());
  Emit(static_cast<CRITICAL_SECTION*>(Owned()) == nullptr ? " owned:gone" : " owned:STILL-THERE");
}

}  // namespace

int main() {
  std::atexit(&UseOwnedAfterDestruction);
  Owned();
  vek::set_unload_observer(&Observe);
  return 0;
}
