// The process-wide invalid-parameter callback: misuse of the text functions is
// never fatal, it is reported as a short fixed text to this callback.
#pragma once

#include "VekBase.h"

typedef void (*VEK_INVALID_PARAMETER_CB)(const char* text);

// Installs cb (null removes the callback) and returns the previous one. The
// pointer value -1 (all bits set) installs nothing and returns the current one.
extern "C" VEK_API VEK_INVALID_PARAMETER_CB set_invalid_parameter_CB(VEK_INVALID_PARAMETER_CB cb);
