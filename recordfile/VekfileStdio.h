// Internal: the standard-I/O back-end of the record-file API: file paths opened
// as buffered streams, and 64-bit positions relative to a handle's view.
#pragma once

#include <cstdint>
#include <cstdio>

#include "recordfile/VekfileTable.h"

namespace vek::rf::stdio {

// The stream mode of an open mode, or null for a mode that file paths refuse.
const char* mode_string(int mode) noexcept;

// The stream of an entry that is a standard-I/O handle.
inline FILE* stream_of(const VekFileEntry& e) noexcept { return static_cast<FILE*>(e.stream); }

// Transfers; *count gets the bytes moved even on failure. A short read at the
// end of the file is success. Failures are the errno map with FILE_READ_ERR or
// FILE_WRITE_ERR for anything unlisted.
VEKERR read(VekFileEntry& e, void* buffer, unsigned size, unsigned* count) noexcept;
VEKERR write(VekFileEntry& e, const void* buffer, unsigned size, unsigned* count) noexcept;
// FILE_SEEK_ERR when the stream cannot go there.
VEKERR seek(VekFileEntry& e, int64_t offset, int origin) noexcept;
// FILE_ERR when the position cannot be told.
VEKERR tell(VekFileEntry& e, uint64_t* pos) noexcept;
// The file's size (buffered bytes included) minus the view offset; the position
// does not move. FILE_ERR when it cannot be told.
VEKERR get_size(VekFileEntry& e, uint64_t* size) noexcept;
// Flushes, then sets the file's size to size plus the view offset.
VEKERR set_size(VekFileEntry& e, uint64_t size) noexcept;
// Flushes buffered bytes to the file.
VEKERR commit(VekFileEntry& e) noexcept;
// Frees the entry (under the table lock), then closes the stream outside it; the
// entry is freed even when the close fails.
VEKERR close(VekFileEntry& e) noexcept;

}  // namespace vek::rf::stdio
