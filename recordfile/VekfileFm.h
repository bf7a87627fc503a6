// Internal: the file-manager back-end of the record-file API, where file paths go
// while the file manager is started: a handle is the address of a CFMStream
// object that the handle owns. Every function but start, stop, is_live, open and
// close takes a handle that is_live has accepted.
#pragma once

#include <cstdint>

#include "Engine/Include/Vekfile.h"

namespace vek::rf::fm {

// Starts the file manager; 0 when file paths may go to it from now on.
VEKERR start() noexcept;
// Stops a started file manager.
void stop() noexcept;

// Whether h is a stream opened by open or open_at_offset and not closed yet. A
// value that is not live is never used as an object address.
bool is_live(VEKHANDLE h) noexcept;

// CFMStream::Open with the file-manager open flags and FM_CHECKED; on success *h
// is the stream.
VEKERR open(const char* name, uint32_t flags, VEKHANDLE* h) noexcept;
// CFMStream::OpenAtOffset of stream into a new stream *h.
VEKERR open_at_offset(VEKHANDLE stream, VEKHANDLE* h) noexcept;
VEKERR read(VEKHANDLE h, void* buffer, unsigned size, unsigned* count) noexcept;
VEKERR write(VEKHANDLE h, const void* buffer, unsigned size, unsigned* count) noexcept;
VEKERR seek(VEKHANDLE h, int64_t offset, int origin) noexcept;
VEKERR tell(VEKHANDLE h, uint64_t* pos) noexcept;
VEKERR get_size(VEKHANDLE h, uint64_t* size) noexcept;
VEKERR set_size(VEKHANDLE h, uint64_t size) noexcept;
VEKERR commit(VEKHANDLE h) noexcept;
// Closes and deletes the stream; h is no longer live afterwards. The close's
// code (data that could not be written out); API_PARAMETER_ERR when h is not live.
VEKERR close(VEKHANDLE h) noexcept;
// CFMStreamExcp::GetMemFilePtr: the block and size of a memory-file stream.
VEKERR mem_file_ptr(VEKHANDLE h, unsigned char** block, uint64_t* length) noexcept;

}  // namespace vek::rf::fm
