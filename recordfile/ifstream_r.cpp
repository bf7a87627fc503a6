// The read-only stream buffer over a record-file handle and its input stream.
#include "Engine/Include/ifstream_r.h"

#include <new>

#include "Engine/Include/VekErrCodes.h"
#include "recordfile/VekfileMem.h"

namespace vek {
namespace {

// Lets standard stream code read a record file through a handle. ifstream_r opens and closes the
// handle; filebuf_r borrows it in between and serves reads and seeks. Bytes that already lie in
// memory are read in place, others pass through a block of 4096 bytes. m_bufferOffset is the file
// position of eback(), so the current position is m_bufferOffset plus gptr() - eback(), and code
// that moves the get area must keep that true.
constexpr unsigned kBufferSize = 4096;

}  // namespace

filebuf_r::filebuf_r() noexcept
    : m_handle(0), m_memory(false), m_endSize(0), m_bufferOffset(0), m_buffer(nullptr) {}

// Frees the block only; the handle stays open unless its holder detaches and closes it.
filebuf_r::~filebuf_r() { delete[] m_buffer; }

void filebuf_r::attachHandle(uint64_t hLog) {
  m_handle = hLog;
  m_bufferOffset = 0;
  m_endSize = 0;
  setp(nullptr, nullptr);
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  m_memory = rf::mem::span_of(hLog, &data, &size) == 0;
  if (m_memory) {
    // Read in place; the bytes are never written through the get area.
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
    uint64_t at = 0;
    kVekTell(hLog, &at);
    setg(begin, begin + (at < size ? at : size), begin + size);
    m_endSize = size;
    return;
  }
  if (m_buffer == nullptr) m_buffer = new (std::nothrow) char[kBufferSize];
  // Positions count from where the handle stands now.
  uint64_t at = 0;
  if (hLog != 0 && kVekTell(hLog, &at) == 0) m_bufferOffset = static_cast<int64_t>(at);
  char* end = m_buffer != nullptr ? m_buffer + kBufferSize : nullptr;
  // The empty area sits at the block's end, not its start, so underflow sees that no earlier byte
  // is held and fills the block from m_buffer.
  setg(end, end, end);
}

uint64_t filebuf_r::detachHandle() {
  const uint64_t h = m_handle;
  m_handle = 0;
  m_memory = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return h;
}

filebuf_r::int_type filebuf_r::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (m_memory || m_handle == 0 || m_buffer == nullptr) return traits_type::eof();
  char* dst = m_buffer;
  unsigned room = kBufferSize;
  // After a full first block from position 0, m_bufferOffset becomes 4095, byte 4095 moves to
  // m_buffer[0], and up to 4095 bytes follow from position 4096.
  if (eback() == m_buffer && egptr() > eback()) {
    // Keep the last byte read for putting back; the get area then starts one byte
    // before the new bytes, even when no new byte comes.
    m_bufferOffset += (egptr() - eback()) - 1;
    m_buffer[0] = egptr()[-1];
    setg(m_buffer, m_buffer + 1, m_buffer + 1);
    dst = m_buffer + 1;
    room = kBufferSize - 1;
  }
  unsigned got = 0;
  if (kVekRead(m_handle, dst, room, &got) != 0 || got == 0) return traits_type::eof();
  setg(m_buffer, dst, dst + got);
  return traits_type::to_int_type(*gptr());
}

filebuf_r::pos_type filebuf_r::seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode) {
  const pos_type invalid = pos_type(off_type(-1));
  const int64_t current = m_bufferOffset + (gptr() - eback());
  int64_t from;
  if (way == std::ios_base::beg) {
    from = 0;
  } else if (way == std::ios_base::cur) {
    from = current;
  } else {
    // A size of 0 means not asked for yet; another value is kept until the next attachHandle.
    if (m_endSize == 0 && !m_memory) {
      uint64_t size = 0;
      if (m_handle == 0 || kVekGetFileSize(m_handle, &size) != 0) return invalid;
      m_endSize = size;
    }
    from = static_cast<int64_t>(m_endSize);
  }
  int64_t target;
  if (__builtin_add_overflow(from, static_cast<int64_t>(off), &target) || target < 0) return invalid;
  if (target == current) return pos_type(target);
  // Inside the bytes held, the end included, only the get pointer moves. A memory
  // handle holds all of its bytes.
  if (eback() != nullptr && target >= m_bufferOffset && target - m_bufferOffset <= egptr() - eback()) {
    setg(eback(), eback() + (target - m_bufferOffset), egptr());
    return pos_type(target);
  }
  if (m_memory || m_handle == 0 || m_buffer == nullptr) return invalid;
  if (kVekSeek(m_handle, target, 0) != 0) return invalid;
  // The old bytes do not precede target. With eback() left at m_buffer, underflow would keep one
  // of them and shift m_bufferOffset.
  setg(m_buffer + kBufferSize, m_buffer + kBufferSize, m_buffer + kBufferSize);
  m_bufferOffset = target;
  return pos_type(target);
}

filebuf_r::pos_type filebuf_r::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

// The base is built before m_buf, so it starts without a buffer; init then sets m_buf and clears
// the badbit that the null buffer caused.
ifstream_r::ifstream_r() : std::istream(nullptr), m_result(FILE_OPEN_ERR) { init(&m_buf); }

ifstream_r::ifstream_r(const char* name, std::ios_base::openmode mode) : ifstream_r() { open(name, mode); }

ifstream_r::~ifstream_r() {
  if (is_open()) close();
}

void ifstream_r::open(const char* name, std::ios_base::openmode mode) {
  // Only in, with or without binary, is accepted; a stream already open keeps its handle and just
  // gets failbit.
  if (is_open() || (mode & ~std::ios_base::binary) != std::ios_base::in) {
    setstate(std::ios_base::failbit);
    return;
  }
  VEKHANDLE h = 0;
  m_result = kVekOpenU8(name, 2, &h);
  m_buf.attachHandle(h);
  if (m_result != 0) {
    setstate(std::ios_base::failbit);
  } else {
    clear();
  }
}

void ifstream_r::close() {
  if (!is_open()) {
    setstate(std::ios_base::failbit);
    return;
  }
  // The handle is detached before kVekClose runs, so no get area still points into a memory
  // handle's bytes once it closes.
  const VEKERR code = kVekClose(m_buf.detachHandle());
  m_result = FILE_OPEN_ERR;
  if (code != 0) setstate(std::ios_base::failbit);
}

}  // namespace vek
