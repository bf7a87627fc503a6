// Internal: the settings manager's seam to the runtime base (numbered sections,
// thread record, error recording).
#include "StsMan/StsRuntime.h"

#include "runtime/RmCS.h"
#include "runtime/RmNumberedCS.h"
#include "runtime/RmThreadRecord.h"

namespace vek::sts {
namespace {
thread_local VEKERR t_lastError = 0;
}  // namespace

CSection::CSection(int index) noexcept : m_index(index) { cs_enter(numbered_section(index)); }
CSection::~CSection() { cs_leave(numbered_section(m_index)); }

uint32_t& ThreadSidField() noexcept { return thread_record()->m_SID; }

void RecordError(VEKERR code, const char*, int) noexcept { t_lastError = code; }

}  // namespace vek::sts
