// The number of processor cores, with the traces of a failed query.
#include "Engine/Include/ILogModule.h"
#include "Engine/Include/RmTime.h"
#include "platform/Processor.h"

namespace {

void trace(int line, const char* fmt, int value) {
  if (ILogModule* log = vek::log_module(VEKMOD_MEMORY)) log->Print(llTrace, "RmMem", line, fmt, value);
}

}  // namespace

extern "C" VEK_API int RmGetnCores(void) {
  const vek::platform::core_count count = vek::platform::count_cores();
  switch (count.status) {
    case vek::platform::core_count_status::ok:
      return count.cores;
    case vek::platform::core_count_status::no_memory:
      trace(__LINE__, "Error: Allocation failure", 0);
      // The caller gets no error indication: 2 is returned when memory ran out, 3 after any other
      // failure, and either could also be a real count.
      return 2;
    case vek::platform::core_count_status::failed:
      // Leaves the switch, so the trace and fallback below also cover a status outside the listed
      // ones.
      break;
  }
  trace(__LINE__, "Error %d", count.error);
  return 3;
}
