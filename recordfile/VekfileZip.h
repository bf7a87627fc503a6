// Internal: zip archives for the rest of the record-file API: the archive file
// functions of minizip opened by UTF-8 name, the enumeration handle, its opening
// at one entry, and the loading of one entry whole into memory for a "zip:" name.
#pragma once

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/Include/VekfileFind.h"
#include "Engine/Include/buff_of.h"

struct VekZipFindContext {
  unzFile archive = nullptr;
  std::string archiveName;  // UTF-8, as given
  buff_of<char> entryName;  // the "zip:" name of the current entry
  uint64_t count = 0;       // entries in the archive; 0 when its directory cannot be read
  uint64_t current = 0;     // 1-based index of the last entry returned, 0 before the first
  uint64_t positioned = 0;  // 1-based index of the entry minizip stands on, 0 for none
};

namespace vek::rf::zip {

// minizip's standard file functions, except that archives open by UTF-8 name
// through fopenU8 (reading "rb", appending "r+b", creating "wb").
void file_functions(zlib_filefunc64_def* def) noexcept;

// Opens archive standing on the entry whose central directory record is at
// offset; the context counts no entries. FILE_OPEN_ERR when the archive cannot be
// opened or has no entry there.
VEKERR find_offset(const char* archive, uint64_t offset, VekZipFindContext** phFind) noexcept;

// The content of the entry at offset in archive, in a block from the runtime heap
// that the caller owns (*block, *size); FILE_OPEN_ERR when the archive or the
// entry cannot be opened or read.
VEKERR load_entry(std::string_view archive, uint64_t offset, unsigned char** block, uint64_t* size) noexcept;

}  // namespace vek::rf::zip
