// 64-bit positioning, size changes and second opens of buffered streams.
//
// The other runtime's 64-bit stream calls become fseeko/ftello (off_t is 64-bit),
// and its size change on a descriptor becomes ftruncate after a flush, so that
// buffered bytes land before the size is cut. A second open of a file already
// open goes through /proc/self/fd: it reaches the same file even when it was
// renamed or removed since, and never creates or truncates it.
#pragma once

#include <cstdint>
#include <cstdio>

namespace vek::platform {

// fread and fwrite of size bytes; a read first clears the stream's error and
// end-of-file marks, so that an earlier failure or end does not decide it. The
// stream must be used by one thread at a time. Returns the bytes moved; *error
// is the errno of a failure, else 0.
size_t read_stream(FILE* stream, void* buffer, size_t size, int* error) noexcept;
size_t write_stream(FILE* stream, const void* buffer, size_t size, int* error) noexcept;
// Writes size bytes to the file behind stream through its descriptor, after any
// bytes still in the stream's buffer: for streams whose every write must reach the
// system at once, this saves the copy into the buffer and the flush. Retries short
// and interrupted writes; false when not everything was written.
bool write_through(FILE* stream, const void* buffer, size_t size) noexcept;
// fseeko; origin is SEEK_SET, SEEK_CUR or SEEK_END. 0, or -1 with errno set.
int seek_stream(FILE* stream, int64_t offset, int origin) noexcept;
// ftello: the position, or -1 with errno set.
int64_t tell_stream(FILE* stream) noexcept;
// The size of the file behind stream, bytes still in its write buffer included;
// the position does not move. -1 with errno set on failure.
int64_t stream_size(FILE* stream) noexcept;
// Flushes stream, then sets the file's size. 0, or -1 with errno set.
int truncate_stream(FILE* stream, uint64_t size) noexcept;
// A new stream with its own position on the file behind stream, in a mode that
// open_stream accepts; its create and truncate parts are not applied. Null with
// errno set on failure.
FILE* reopen_stream(FILE* stream, const char* mode) noexcept;

}  // namespace vek::platform
