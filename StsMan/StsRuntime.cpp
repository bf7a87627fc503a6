// Internal: the settings manager's seam to the runtime base (numbered sections,
// thread record, error recording).
#include "StsMan/StsRuntime.h"

#include "Engine/Include/RmErrRec.h"
#include "runtime/RmCS.h"
#include "runtime/RmNumberedCS.h"
#include "runtime/RmThreadRecord.h"

namespace vek::sts {

CSection::CSection(int index) noexcept : m_index(index) { cs_enter(numbered_section(index)); }
CSection::~CSection() { cs_leave(numbered_section(m_index)); }

uint32_t& ThreadSidField() noexcept { return thread_record()->m_SID; }

void RecordError(VEKERR code, const char* source, int line) noexcept {
  _kVekSetError(code, 0, nullptr, kVekErrNormal, source, line);
}

}  // namespace vek::sts
