// Standard-I/O entries of the record-file table.
#include "recordfile/VekfileStdio.h"

#include <algorithm>
#include <cerrno>

#include "platform/StdioFile.h"
#include "recordfile/VekfileCall.h"

namespace vek::rf::stdio {
namespace {

constexpr unsigned kChunk = 65535;

}  // namespace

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
  FILE* f = stream_of(e);
  auto* p = static_cast<unsigned char*>(buffer);
  *count = 0;
  // A failure or the end seen by an earlier call must not decide this one.
  std::clearerr(f);
  for (unsigned remaining = size; remaining != 0;) {
    const size_t got = std::fread(p, 1, std::min(remaining, kChunk), f);
    if (std::ferror(f)) return code_from_errno(errno, FILE_READ_ERR);
    *count += static_cast<unsigned>(got);
    p += got;
    remaining -= static_cast<unsigned>(got);
    if (got == 0) break;
  }
  return 0;
}

VEKERR write(VekFileEntry& e, const void* buffer, unsigned size, unsigned* count) noexcept {
  FILE* f = stream_of(e);
  const auto* p = static_cast<const unsigned char*>(buffer);
  *count = 0;
  std::clearerr(f);
  for (unsigned remaining = size; remaining != 0;) {
    const unsigned chunk = std::min(remaining, kChunk);
    const size_t put = std::fwrite(p, 1, chunk, f);
    *count += static_cast<unsigned>(put);
    if (put != chunk) return code_from_errno(errno, FILE_WRITE_ERR);
    p += put;
    remaining -= chunk;
  }
  return 0;
}

VEKERR seek(VekFileEntry& e, int64_t offset, int origin) noexcept {
  int whence;
  switch (origin) {
    case 0:
      whence = SEEK_SET;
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
  return platform::seek_stream(stream_of(e), offset, whence) == 0 ? 0 : FILE_SEEK_ERR;
}

VEKERR tell(VekFileEntry& e, uint64_t* pos) noexcept {
  const int64_t at = platform::tell_stream(stream_of(e));
  if (at < 0) return FILE_ERR;
  *pos = static_cast<uint64_t>(at) - e.viewOffset;
  return 0;
}

VEKERR get_size(VekFileEntry& e, uint64_t* size) noexcept {
  const int64_t end = platform::stream_size(stream_of(e));
  if (end < 0) return FILE_ERR;
  *size = static_cast<uint64_t>(end) - std::min(static_cast<uint64_t>(end), e.viewOffset);
  return 0;
}

VEKERR set_size(VekFileEntry& e, uint64_t size) noexcept {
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
    if (e.kind != EntryKind::Stdio) return API_PARAMETER_ERR;
    f = stream_of(e);
    release_entry(e);
  }
  return std::fclose(f) == 0 ? 0 : code_from_errno(errno, FILE_WRITE_ERR);
}

}  // namespace vek::rf::stdio
