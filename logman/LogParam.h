// Parameters of one module definition (and of the global configuration): level
// threshold, state, output flags, message format, assert state, variables,
// markers, and the module lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logman/LogVars.h"
#include "logman/ModuleLock.h"
#include "logman/MsgFormat.h"

namespace vek::log {

enum ModuleState : uint32_t { kStateUnset = 0, kStateActive = 1, kStateInactive = 2, kStateSleep = 3 };
enum OutputFlag : uint32_t { kOutFile = 1, kOutMonitor = 2, kOutDebugger = 4, kOutXml = 16 };
enum AssertState : uint32_t { kAssertOn = 1, kAssertOff = 2 };

class CLogParam {
 public:
  CLogParam();
  CLogParam(const CLogParam&) = delete;
  CLogParam& operator=(const CLogParam&) = delete;

  // Each of state, output flags, level threshold and assert state that is 0 takes
  // the value of from; an empty format takes a copy of from's.
  void FillFrom(const CLogParam& from);

  // Read without a lock on every line; written under the module lock.
  std::atomic<uint32_t> level{0};
  uint32_t defaultLevel = 6;
  std::atomic<uint32_t> state{kStateUnset};
  std::atomic<uint32_t> output{0};
  uint32_t id;
  std::string name;
  CMsgFormat format;
  std::atomic<uint32_t> assertState{0};
  CVarList variables;
  std::vector<std::unique_ptr<CMMarker>> markers;
  bool autoCreateModules = false;
  // Shared so that a thread ending mid-line can still release it.
  std::shared_ptr<CModuleLock> lock;
};

}  // namespace vek::log
