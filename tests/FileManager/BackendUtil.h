// Test helper: opening plain files through the back-end with handles that close
// and delete themselves, and the code a call raises.
#pragma once

#include <string>

#include "FileManager/CManager.h"

// The code raised by work, 0 when it raised nothing.
template <class F>
_FM_ERROR CodeOf(F&& work) {
  try {
    work();
    return 0;
  } catch (const CFMError& e) {
    return e.get_m_Id();
  }
}

inline CNormalFile& PlainBackend() { return *static_cast<CNormalFile*>(CFMManager::Instance()->Backend(1)); }

// One back-end handle, closed and deleted at the end of its scope.
class CHeld {
 public:
  CHeld() = default;
  ~CHeld() { Reset(); }
  CHeld(const CHeld&) = delete;
  CHeld& operator=(const CHeld&) = delete;

  // Opens path; 0 or the raised code.
  _FM_ERROR Open(const std::u16string& path, uint32_t mode) {
    Reset();
    return CodeOf([&] { PlainBackend().Open(&m_h, path.c_str(), mode, nullptr); });
  }
  void Reset() {
    if (m_h == nullptr) return;
    try {
      PlainBackend().Close(m_h);
    } catch (...) {
    }
    delete m_h;
    m_h = nullptr;
  }
  CFileHandle* get() const { return m_h; }
  CFileHandle** out() { return &m_h; }
  explicit operator bool() const { return m_h != nullptr; }

 private:
  CFileHandle* m_h = nullptr;
};
