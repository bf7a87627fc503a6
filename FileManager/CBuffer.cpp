// The window of a buffered stream: loading, writing out and copying in and out.
#include "FileManager/CBuffer.h"

#include <algorithm>
#include <cstring>

#include "FileManager/CFile.h"
#include "FileManager/FMStreamTrace.h"

namespace {

constexpr const char* kSource = "..\\..\\FileManager\\CBuffer";

}  // namespace

CBuffer::CBuffer(CFMFile* backend) noexcept : m_data{}, m_backend(backend) {}

void CBuffer::Trace(uint32_t size) const {
  vek::fm::CTraceLine(kSource, __LINE__) << "CBuffer::WriteOut : from = " << static_cast<uint32_t>(m_start)
                                         << ", size = " << size;
}

uint32_t CBuffer::WriteOut() {
  if (!m_loaded || !m_dirty) {
    Trace(m_length);
    return 0;
  }
  m_backend->Seek(m_handle, static_cast<int64_t>(m_start), 0);
  const uint32_t written = m_backend->Write(m_handle, m_data, m_length);
  // The window changes only once the bytes are out: a write that raises keeps them.
  m_loaded = false;
  m_dirty = false;
  m_length = written;
  m_backend->Seek(m_handle, static_cast<int64_t>(m_start + m_position), 0);
  return written;
}

uint32_t CBuffer::Load() {
  WriteOut();
  const uint64_t position = LogicalPosition();
  m_backend->Seek(m_handle, static_cast<int64_t>(position), 0);
  const uint32_t got = m_backend->Read(m_handle, m_data, kSize);
  m_position = 0;
  m_start = position;
  m_length = got;
  m_dirty = false;
  m_loaded = true;
  Trace(got);
  return got;
}

void CBuffer::Unload() {
  WriteOut();
  if (!m_loaded) return;
  m_backend->Seek(m_handle, static_cast<int64_t>(m_start + m_position), 0);
  m_loaded = false;
}

bool CBuffer::Contains(uint64_t offset, uint32_t count) const noexcept {
  return offset >= m_start && offset <= End() && offset - m_start + count <= kSize;
}

uint32_t CBuffer::CopyIn(const void* source, uint32_t count) noexcept {
  count = std::min(count, kSize - m_position);
  if (count != 0) std::memcpy(m_data + m_position, source, count);
  m_position += count;
  if (m_position > m_length) m_length = m_position;
  m_dirty = true;
  m_loaded = true;
  return count;
}

uint32_t CBuffer::CopyOut(void* target, uint32_t count) noexcept {
  const uint32_t n = std::min(count, m_length - m_position);
  if (n != 0) std::memcpy(target, m_data + m_position, n);
  m_position += n;
  return n;
}

uint64_t CBuffer::LogicalPosition() { return m_loaded ? m_start + m_position : m_backend->Tell(m_handle); }
