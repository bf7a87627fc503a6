// One log line as collected before rendering: message, level, source, module,
// numbering, time, process and thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vek::log {

// Texts that the caller keeps alive while the line is rendered are views.
struct CRawLogLine {
  std::string_view message;
  std::string markerName;
  std::string_view moduleName;
  uint32_t moduleId = 0;
  uint32_t level = 0;
  const void* hexData = nullptr;
  int32_t hexSize = 0;
  int64_t sourceLine = 0;
  std::string_view sourceFile;
  uint32_t elapsedTicks = 0;
  uint32_t lineNumber = 0;
  time_t timeOfDay = 0;
  std::string_view processName;
  uint32_t processId = 0;
  std::string_view threadName;
  uint32_t threadId = 0;
};

}  // namespace vek::log
