// The critical-section kind of the file manager's lock objects.
#include "FileManager/CFMSynchronize.h"

CFMCriticalSection::CFMCriticalSection() : m_cs(new CRITICAL_SECTION) { kVekInitCS(m_cs); }

CFMCriticalSection::~CFMCriticalSection() {
  kVekDeleteCS(m_cs);
  delete m_cs;
}

bool CFMCriticalSection::Lock() {
  kVekEnterCS(m_cs);
  return true;
}

bool CFMCriticalSection::Unlock() {
  kVekLeaveCS(m_cs);
  return true;
}
