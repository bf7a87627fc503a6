// The kit's exception record and its process-wide serial numbers.
#include "Engine/Include/VekErr.h"

const char* const CVekException::m_sDefErrString = "Unspecified error.";
std::atomic<int32_t> CVekException::m_lExcID{0};

// fetch_add returns the count before the increment, so the first exception gets 1; relaxed order
// suffices because only the number's uniqueness matters.
CVekException::CVekException() noexcept : m_ID(m_lExcID.fetch_add(1, std::memory_order_relaxed) + 1) {}

CVekException::~CVekException() = default;

// Gives the shared default text, whatever SetModulInfo has stored; callers must not free it.
const char* CVekException::GetErrDescription() const { return m_sDefErrString; }

void CVekException::SetModulInfo(const char* file, int line, tagVEKMODULES module) noexcept {
  m_SourceFile = file;
  m_SourceLine = line;
  m_Module = module;
}
