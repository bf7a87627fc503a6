// Test helper: readable views of the calling thread's error state.
#pragma once

#include <string>

#include "RmTls.h"

inline APIERROR& ThreadError() { return GetRmTLSData()->m_Error; }
inline std::string ThreadText() {
  return std::string(ThreadError().m_Text.str(), ThreadError().m_Text.size());
}
inline std::string ThreadXml() { return std::string(ThreadError().m_Xml.str(), ThreadError().m_Xml.size()); }
