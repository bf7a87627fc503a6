// The exported table of log-module pointers: all null until the log manager starts.
#include "Engine/Include/ILogModule.h"

ILogModule* g_VekLogModules[VEKMOD_COUNT] = {};
