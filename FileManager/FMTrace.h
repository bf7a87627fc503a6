// Internal: trace and error lines of the file-manager components, printf-style,
// through the file-manager log module (nothing happens while it is not set). Each
// using file defines kSource, its source name.
#pragma once

#include "Engine/Include/ILogModule.h"

#define FM_PRINT(level, ...)                                                                   \
  do {                                                                                         \
    if (ILogModule* fm_log_ = vek::log_module(VEKMOD_FILES)) fm_log_->Print(level, kSource, __LINE__, __VA_ARGS__); \
  } while (0)

#define FM_TRACE(...) FM_PRINT(llTrace, __VA_ARGS__)
