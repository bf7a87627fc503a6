// The memory-layout report (interim: not built yet, writes nothing).
#include "Engine/Include/RmMemLeak.h"

extern "C" VEK_API void RmLogMemoryLayout(const char*, VEKPAGESTRUCT*) {}
