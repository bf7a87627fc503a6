// Internal: the compound-file kind of the back-end interface (paths with "|"
// storage and stream segments). Not part of the library yet: every operation is
// refused.
#pragma once

#include "FileManager/CFMFileNotBuilt.h"

class CCompoundFile : public CFMFileNotBuilt {
 public:
  CCompoundFile() : CFMFileNotBuilt("..\\..\\FileManager\\CCompoundFile", "compound files are not available") {}
};
