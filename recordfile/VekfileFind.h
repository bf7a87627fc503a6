// Internal: the flat directory search's handle, for the record-file code that walks
// folders with it.
#pragma once

#include <string>
#include <vector>

#include "Engine/Include/VekfileFind.h"
#include "Engine/Include/buff_of.h"
#include "platform/FileName.h"
#include "platform/FolderSearch.h"

struct VekFindContext {
  std::vector<vek::platform::found_entry> entries;  // the listing, sorted
  size_t next = 0;                                  // index of the next entry to judge
  buff_of<char16_t> path;      // the pattern's folder part, then the current entry's name
  size_t folderLength = 0;     // units of the folder part
  std::string narrow;          // UTF-8 copy of the last result, for kVekFindFirst/Next
  bool extensionFilter = false;  // the pattern ends in '.' and three characters without '*'
  bool currentIsLink = false;    // the last result is a symbolic link
};
