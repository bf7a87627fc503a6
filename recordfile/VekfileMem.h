// Internal: the memory back-end of the record-file API: named memory files,
// caller memory read in place and zip entries held in memory, as entries of the
// handle table. Every function takes the table lock itself.
#pragma once

#include <cstdint>

#include "recordfile/VekfileTable.h"

namespace vek::rf::mem {

// Opens a '*' name: an existing memory file of that name by the reuse rules, else
// caller memory (mode 2; the range must be readable), else a new memory file
// (create bit). Codes: FILE_OPEN_ERR, API_PARAMETER_ERR, FILE_MEM_ERR.
VEKERR open(const char* name, int mode, VEKHANDLE* h) noexcept;
// Reopens the memory entry of exactly name by the reuse rules when there is one
// (*found true); else *found is false and nothing changes.
VEKERR reopen(const char* name, int mode, VEKHANDLE* h, bool* found) noexcept;
// A new read-only temporary entry that takes over block (size bytes, from the
// runtime heap), named name. On failure (FILE_OPEN_ERR, FILE_MEM_ERR) the block
// is freed.
VEKERR adopt(const char* name, unsigned char* block, uint64_t size, VEKHANDLE* h) noexcept;
// A view of the memory handle e at its current position (mode 2 on a read-only
// entry only: else FILE_NOT_IMPLEMENTED_ERR). *name gets a copy of the entry's
// name pointer for the caller's error text.
VEKERR open_at_offset(VekFileEntry& e, int mode, VEKHANDLE* h, const char** name) noexcept;

// The operations of an open memory handle. FILE_READ_ERR, FILE_WRITE_ERR,
// FILE_SEEK_ERR, FILE_MEM_ERR as the record-file functions describe;
// API_PARAMETER_ERR when the entry is no longer an open memory entry.
VEKERR read(VekFileEntry& e, void* buffer, unsigned size, unsigned* count) noexcept;
VEKERR write(VekFileEntry& e, const void* buffer, unsigned size) noexcept;
VEKERR seek(VekFileEntry& e, int64_t offset, int origin) noexcept;
VEKERR tell(VekFileEntry& e, uint64_t* pos) noexcept;
VEKERR get_size(VekFileEntry& e, uint64_t* size) noexcept;
VEKERR set_size(VekFileEntry& e, uint64_t size) noexcept;
VEKERR close(VekFileEntry& e) noexcept;
VEKERR set_temporary(VekFileEntry& e, bool temporary) noexcept;
// The block and the length of the data from the block start.
VEKERR block_of(VekFileEntry& e, unsigned char** block, uint64_t* length) noexcept;
// The same for the memory file of exactly that name (FILE_ACCESS_ERR: none).
VEKERR block_of(const char* name, unsigned char** block, uint64_t* length) noexcept;
// The handle's own data: from its view's start, size bytes.
VEKERR span_of(VEKHANDLE h, const unsigned char** data, uint64_t* size) noexcept;

}  // namespace vek::rf::mem
