// The refusal of a storage kind that is not part of the library yet.
#include "FileManager/CFMFileNotBuilt.h"

#include "FileManager/FMRaise.h"

void CFMFileNotBuilt::Refuse() const { vek::fm::Raise(FILE_NOT_IMPLEMENTED_ERR, m_source, __LINE__, m_message); }
