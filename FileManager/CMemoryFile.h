// Internal: the memory-file kind of the back-end interface (paths beginning with
// "*"). Not part of the library yet: every operation is refused.
#pragma once

#include "FileManager/CFMFileNotBuilt.h"

class CMemoryFile : public CFMFileNotBuilt {
 public:
  CMemoryFile() : CFMFileNotBuilt("..\\..\\FileManager\\CMemoryFile", "memory files are not available") {}
};
