// A read-only standard stream buffer and input stream over a record-file handle,
// so that code written for std::istream reads plain files, memory files and zip
// entries alike.
//
// The names of the other runtime's std::filebuf_r and std::ifstream_r live in the
// library's namespace here (namespace std is not ours to add to); the interface
// is the standard one.
#pragma once

#include <cstdint>
#include <istream>
#include <streambuf>

#include "Vekfile.h"

namespace vek {

// Reads a record-file handle it does not own. A memory handle is read in place:
// the get area is the handle's own data (from its view's start), so the block
// must not move (no growing writes through another handle) while it is attached.
// Any other handle is read through one 4096-byte buffer that keeps one byte for
// putting back. Positions are those of the handle. Errors appear as the end of
// the stream from reading and as -1 from seeking.
class VEK_API filebuf_r : public std::streambuf {
 public:
  filebuf_r() noexcept;
  // Frees the buffer; the handle is not closed.
  ~filebuf_r() override;
  filebuf_r(const filebuf_r&) = delete;
  filebuf_r& operator=(const filebuf_r&) = delete;

  // Reads hLog from its current position from now on.
  void attachHandle(uint64_t hLog);
  // Returns the handle and forgets it; the buffer stays for the next attach.
  uint64_t detachHandle();

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  uint64_t m_handle;
  bool m_memory;            // the get area is the whole memory handle
  uint64_t m_endSize;       // memory: the size; file: the size once asked for, else 0
  int64_t m_bufferOffset;   // file: the position of the get area's first byte
  char* m_buffer;           // file: 4096 bytes, made by the first attach
};

// An input stream over a record file opened by UTF-8 name for reading. The mode
// must be in, with or without binary; anything else opens nothing and sets the
// fail bit, as does opening an open stream or closing a closed one.
class VEK_API ifstream_r : public std::istream {
 public:
  ifstream_r();
  explicit ifstream_r(const char* name, std::ios_base::openmode mode = std::ios_base::in);
  // Closes the file.
  ~ifstream_r() override;
  ifstream_r(const ifstream_r&) = delete;
  ifstream_r& operator=(const ifstream_r&) = delete;

  // Opens name (kVekOpenU8 with mode 2); a failure sets the fail bit, success
  // clears the state.
  void open(const char* name, std::ios_base::openmode mode = std::ios_base::in);
  // Closes the handle; a failed close sets the fail bit.
  void close();
  bool is_open() const { return m_result == 0; }
  filebuf_r* rdbuf() const { return const_cast<filebuf_r*>(&m_buf); }

 private:
  VEKERR m_result;  // of the last open: FILE_OPEN_ERR while nothing is open
  filebuf_r m_buf;
};

}  // namespace vek
