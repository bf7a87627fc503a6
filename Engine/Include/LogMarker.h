// A scoped marker: writes the end line of a marker activated through a log
// module when it goes out of scope.
#pragma once

#include <cstdint>
#include <cstring>

#include "ILogModule.h"

// Typical use:
//   CWFMarker marker;
//   marker.Init(module, "load");
//   marker.SetID(module->ActivateMarker("load"));
//   module->MarkerBegin("load", __FILE__, __LINE__);
// The end line follows when marker is destroyed, unless nothing was activated
// (id 0). The module is not reference-counted: it must outlive the marker.
// Copies carry the same module, id and name, so each writes its own end line.
class CWFMarker {
 public:
  static constexpr size_t kMaxName = 126;

  CWFMarker() noexcept { m_name[0] = '\0'; }
  ~CWFMarker() {
    if (m_id != 0 && m_module != nullptr) m_module->MarkerEnd(m_name, "??? (Local marker)", -1);
  }

  // Takes the module and a copy of name (cut to kMaxName characters; null: empty).
  void Init(ILogModule* module, const char* name) noexcept {
    m_module = module;
    size_t n = name != nullptr ? strnlen(name, kMaxName) : 0;
    if (n != 0) std::memcpy(m_name, name, n);
    m_name[n] = '\0';
  }

  const char* GetName() const noexcept { return m_name; }
  int32_t GetID() const noexcept { return m_id; }
  void SetID(int32_t id) noexcept { m_id = id; }

 private:
  ILogModule* m_module = nullptr;
  int32_t m_id = 0;
  char m_name[kMaxName + 2];
};
