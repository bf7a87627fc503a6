// Internal: the settings manager's seam to the runtime base (sections, thread
// record, error recording).
#include "StsMan/StsRuntime.h"

#include <mutex>

namespace vek::sts {
namespace {
// Interim stand-ins until the runtime's numbered sections and thread record are
// available to this subsystem.
std::recursive_mutex g_sections[13];
thread_local uint32_t t_sid = 0;
thread_local VEKERR t_lastError = 0;
}  // namespace

CSection::CSection(int index) noexcept : m_index(index) { g_sections[index].lock(); }
CSection::~CSection() { g_sections[m_index].unlock(); }

uint32_t& ThreadSidField() noexcept { return t_sid; }

void RecordError(VEKERR code, const char*, int) noexcept { t_lastError = code; }

}  // namespace vek::sts
