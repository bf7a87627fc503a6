// The plain stream: each operation runs its throwing form and turns what it
// raises into a returned code, keeping the first failure as the last error.
#include "Engine/Include/FMStream.h"
#include "FileManager/FMWrap.h"

using vek::fm::Wrap;

// A constructor has no return value, so the code from Open is dropped here. A failed open still
// leaves a constructed object, and the caller has to ask IsOpen before using it.
CFMStream::CFMStream(const char16_t* path, uint32_t mode, uint32_t flags) { Open(path, mode, flags); }

CFMStream::CFMStream(const char* path, uint32_t mode, uint32_t flags) { Open(path, mode, flags); }

// Unlike the other operations this one does not go through Wrap: an exception from the base
// assignment ends here, and the caller gets *this back with no code to check.
CFMStream& CFMStream::operator=(const CFMStream& other) {
  try {
    CFMStreamExcp::operator=(other);
  } catch (...) {
  }
  return *this;
}

// The returned 0 says nothing about the stream; the answer is in open. Without Wrap, m_ErrObj is
// not touched, so asking does not disturb a recorded failure.
_FM_ERROR CFMStream::IsOpen(bool& open) noexcept {
  open = CFMStreamExcp::IsOpen();
  return 0;
}

_FM_ERROR CFMStream::Open(const char16_t* path, uint32_t mode, uint32_t flags) {
  // The qualified name is required: a plain Open would pick this class's own overload and recurse
  // without end.
  return Wrap(m_ErrObj, "CFMStream::Open", FILE_OPEN_ERR, [&] { CFMStreamExcp::Open(path, mode, flags); });
}

_FM_ERROR CFMStream::Open(const char* path, uint32_t mode, uint32_t flags) {
  return Wrap(m_ErrObj, "CFMStream::Open", FILE_OPEN_ERR, [&] { CFMStreamExcp::Open(path, mode, flags); });
}

// Code that needs a failed close raised calls CFMStreamExcp::Close() by its qualified name, as
// Attach does for its temporary copy.
_FM_ERROR CFMStream::Close() {
  return Wrap(m_ErrObj, "CFMStream::Close", FILE_IO_ERR, [&] { CFMStreamExcp::Close(); });
}

_FM_ERROR CFMStream::Read(void* buffer, uint32_t count, uint32_t& read) {
  // The assignment happens only after the base call returns. If it raises, read keeps the caller's
  // old value, say 7, so check the code before the count.
  return Wrap(m_ErrObj, "CFMStream::Read", FILE_READ_ERR, [&] { read = CFMStreamExcp::Read(buffer, count); });
}

_FM_ERROR CFMStream::Read(void* buffer, uint32_t count, uint32_t offset, uint32_t& read) {
  return Wrap(m_ErrObj, "CFMStream::Read", FILE_READ_ERR,
              [&] { read = CFMStreamExcp::Read(buffer, count, offset); });
}

_FM_ERROR CFMStream::Write(const void* buffer, uint32_t count, uint32_t& written) {
  return Wrap(m_ErrObj, "CFMStream::Write", FILE_WRITE_ERR,
              [&] { written = CFMStreamExcp::Write(buffer, count); });
}

_FM_ERROR CFMStream::Write(const void* buffer, uint32_t count, uint32_t offset, uint32_t& written) {
  return Wrap(m_ErrObj, "CFMStream::Write", FILE_WRITE_ERR,
              [&] { written = CFMStreamExcp::Write(buffer, count, offset); });
}

_FM_ERROR CFMStream::Seek(int64_t offset, uint32_t origin, uint64_t& position) {
  return Wrap(m_ErrObj, "CFMStream::Seek", FILE_SEEK_ERR,
              [&] { position = CFMStreamExcp::Seek(offset, origin); });
}

_FM_ERROR CFMStream::Tell(uint64_t& position) {
  return Wrap(m_ErrObj, "CFMStream::Tell", FILE_IO_ERR, [&] { position = CFMStreamExcp::Tell(); });
}

_FM_ERROR CFMStream::Lock(uint32_t timeoutMs) {
  return Wrap(m_ErrObj, "CFMStream::Lock", FILE_LOCKVIOLATION_ERR, [&] { CFMStreamExcp::Lock(timeoutMs); });
}

_FM_ERROR CFMStream::Unlock() {
  return Wrap(m_ErrObj, "CFMStream::Unlock", FILE_LOCKVIOLATION_ERR, [&] { CFMStreamExcp::Unlock(); });
}

_FM_ERROR CFMStream::CopyTo(CFMStream& destination, uint64_t count, uint64_t& copied) {
  // A failure is recorded in this source stream, not in destination. A copy that raises midway
  // leaves copied unchanged, so it does not show how much was written.
  return Wrap(m_ErrObj, "CFMStream::CopyTo", FILE_IO_ERR,
              [&] { copied = CFMStreamExcp::CopyTo(destination, count); });
}

_FM_ERROR CFMStream::Copy(const char16_t* path, uint32_t& copied, uint32_t mode, bool append) {
  return Wrap(m_ErrObj, "CFMStream::Copy", FILE_OPEN_ERR,
              [&] { copied = CFMStreamExcp::Copy(path, mode, append); });
}

_FM_ERROR CFMStream::Copy(const char* path, uint32_t& copied, uint32_t mode, bool append) {
  return Wrap(m_ErrObj, "CFMStream::Copy", FILE_OPEN_ERR,
              [&] { copied = CFMStreamExcp::Copy(path, mode, append); });
}

_FM_ERROR CFMStream::Commit() {
  return Wrap(m_ErrObj, "CFMStream::Commit", FILE_IO_ERR, [&] { CFMStreamExcp::Commit(); });
}

_FM_ERROR CFMStream::Revert() {
  return Wrap(m_ErrObj, "CFMStream::Revert", FILE_IO_ERR, [&] { CFMStreamExcp::Revert(); });
}

_FM_ERROR CFMStream::Clone(CFMStream& target) {
  // As with CopyTo, the error object used is this stream's, not the one of target.
  return Wrap(m_ErrObj, "CFMStream::Clone", FILE_IO_ERR, [&] { CFMStreamExcp::Clone(target); });
}

_FM_ERROR CFMStream::OpenAtOffset(CFMStream& target) {
  return Wrap(m_ErrObj, "CFMStream::OpenAtOffset", FILE_IO_ERR, [&] { CFMStreamExcp::OpenAtOffset(target); });
}

_FM_ERROR CFMStream::GetStreamSize(uint64_t& size) {
  return Wrap(m_ErrObj, "CFMStream::GetStreamSize", FILE_IO_ERR, [&] { size = CFMStreamExcp::GetStreamSize(); });
}

_FM_ERROR CFMStream::SetStreamSize(uint64_t size) {
  return Wrap(m_ErrObj, "CFMStream::SetStreamSize", FILE_IO_ERR, [&] { CFMStreamExcp::SetStreamSize(size); });
}

_FM_ERROR CFMStream::GetStreamType(uint32_t& type) {
  // The base writes type itself through the reference, so what type holds after a failure is
  // decided there and not by an assignment here.
  return Wrap(m_ErrObj, "CFMStream::GetStreamType", FILE_IO_ERR, [&] { CFMStreamExcp::GetStreamType(type); });
}
