// Standard-I/O entries of the record-file table.
#include "recordfile/VekfileStdio.h"

#include <algorithm>
#include <cerrno>

#include "platform/StdioFile.h"
#include "recordfile/VekfileCall.h"

namespace vek::rf::stdio {

// The "rb+" modes need an existing file and keep its content, while "wb" and "wb+" create the file
// or empty it.
const char* mode_string(int mode) noexcept {
  switch (mode) {
    case 2:
      return "rb";
    case 4:
    case 6:
      return "rb+";
    case 5:
      return "wb";
    case 7:
      return "wb+";
    default:
      return nullptr;
  }
}

VEKERR read(VekFileEntry& e, void* buffer, unsigned size, unsigned* count) noexcept {
  // One transfer for the whole count: smaller pieces would only add system calls.
  int error = 0;
  *count = static_cast<unsigned>(platform::read_stream(stream_of(e), buffer, size, &error));
  // Success depends on the error alone, so fewer bytes than asked for, even 0, can still be a
  // success.
  return error != 0 ? code_from_errno(error, FILE_READ_ERR) : 0;
}

VEKERR write(VekFileEntry& e, const void* buffer, unsigned size, unsigned* count) noexcept {
  int error = 0;
  *count = static_cast<unsigned>(platform::write_stream(stream_of(e), buffer, size, &error));
  // Here the count decides: unlike a short read, a short write is a failure.
  return *count != size ? code_from_errno(error, FILE_WRITE_ERR) : 0;
}

VEKERR seek(VekFileEntry& e, int64_t offset, int origin) noexcept {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
      if (offset < 0) return FILE_SEEK_ERR;
      // Position 0 of the handle is its view offset; a target past the largest
      // offset saturates and the seek then fails.
      if (__builtin_add_overflow(offset, static_cast<int64_t>(e.viewOffset), &offset)) offset = INT64_MAX;
      break;
    case 1:
      whence = SEEK_CUR;
      break;
    case 2:
      whence = SEEK_END;
      break;
    default:
      return FILE_SEEK_ERR;
  }
  FILE* stream = stream_of(e);
  if (e.viewOffset == 0 || whence == SEEK_SET)
    return platform::seek_stream(stream, offset, whence) == 0 ? 0 : FILE_SEEK_ERR;
  // A view's relative seek must not land before the view's start: such a
  // target is refused and the position stays.
  const int64_t before = platform::tell_stream(stream);
  if (before < 0 || platform::seek_stream(stream, offset, whence) != 0) return FILE_SEEK_ERR;
  if (static_cast<uint64_t>(platform::tell_stream(stream)) < e.viewOffset) {
    platform::seek_stream(stream, before, SEEK_SET);
    return FILE_SEEK_ERR;
  }
  return 0;
}

// Undoes the shift made by seek: stream position 150 with view offset 100 is reported as 50.
VEKERR tell(VekFileEntry& e, uint64_t* pos) noexcept {
  const int64_t at = platform::tell_stream(stream_of(e));
  if (at < 0) return FILE_ERR;
  *pos = static_cast<uint64_t>(at) - e.viewOffset;
  return 0;
}

// The subtraction is capped so that it cannot wrap: a file of 80 bytes seen through view offset
// 100 has size 0.
VEKERR get_size(VekFileEntry& e, uint64_t* size) noexcept {
  const int64_t end = platform::stream_size(stream_of(e));
  if (end < 0) return FILE_ERR;
  *size = static_cast<uint64_t>(end) - std::min(static_cast<uint64_t>(end), e.viewOffset);
  return 0;
}

VEKERR set_size(VekFileEntry& e, uint64_t size) noexcept {
  // Refuses a size whose sum with the view offset would wrap and cut the file short.
  if (size > UINT64_MAX - e.viewOffset) return FILE_WRITE_ERR;
  if (platform::truncate_stream(stream_of(e), size + e.viewOffset) != 0) {
    return code_from_errno(errno, FILE_WRITE_ERR);
  }
  return 0;
}

VEKERR commit(VekFileEntry& e) noexcept {
  return std::fflush(stream_of(e)) == 0 ? 0 : code_from_errno(errno, FILE_WRITE_ERR);
}

VEKERR close(VekFileEntry& e) noexcept {
  FILE* f;
  {
    CTableLock lock;
    // Tested under the lock, so that of two closes of one handle the later finds the entry cleared
    // and does not close the stream again.
    if (e.kind != EntryKind::Stdio) return API_PARAMETER_ERR;
    // Must be read before release_entry, which clears the stream field.
    f = stream_of(e);
    release_entry(e);
  }
  return std::fclose(f) == 0 ? 0 : code_from_errno(errno, FILE_WRITE_ERR);
}

}  // namespace vek::rf::stdio
