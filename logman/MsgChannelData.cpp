// The message channel's data area: whole copies from its start, and sequential
// records {32-bit length; bytes} written and read at a cursor.
#include <cstring>

#include "logman/MsgChannel.h"
#include "logman/MsgChannelCore.h"

namespace vek::log {

// Oversized input is clipped, not refused, so true says only that the endpoint is open. The cursor
// and the published data length stay as they were.
bool CMsgChannel::PutData(const void* bytes, int32_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  const uint32_t room = core->layout.dataBytes;
  uint8_t* data = core->Data();
  if (n == -1) {
    if (room == 0) return true;
    size_t length = std::strlen(static_cast<const char*>(bytes));
    // Leaves one byte for the NUL: with room 8, a text of 10 characters keeps 7 and the NUL lands
    // in data[7].
    if (length >= room) length = room - 1;
    std::memcpy(data, bytes, length);
    data[length] = 0;
  } else if (n > 0) {
    std::memcpy(data, bytes, static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room);
  }
  return true;
}

bool CMsgChannel::PutText(const char* text, size_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  const uint32_t room = core->layout.dataBytes;
  if (room == 0) return true;
  if (n >= room) n = room - 1;
  uint8_t* data = core->Data();
  std::memcpy(data, text, n);
  data[n] = 0;
  return true;
}

uint32_t CMsgChannel::DataAreaBytes() const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr ? core->layout.dataBytes : 0;
}

bool CMsgChannel::GetData(void* buffer, int32_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  const uint32_t room = core->layout.dataBytes;
  const uint8_t* data = core->Data();
  if (n == -1) {
    if (room == 0) return true;
    // The text comes from another process: at most the data area, always terminated.
    size_t length = strnlen(reinterpret_cast<const char*>(data), room);
    // strnlen returns room when it finds no NUL. With room 8 the length drops from 8 to 7, so the
    // terminator goes to buffer[7].
    if (length >= room) length = room - 1;
    std::memcpy(buffer, data, length);
    static_cast<char*>(buffer)[length] = '\0';
  } else if (n > 0) {
    std::memcpy(buffer, data, static_cast<uint32_t>(n) < room ? static_cast<uint32_t>(n) : room);
  }
  return true;
}

bool CMsgChannel::BeginData() {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  const uint32_t length = LoadWord(core->Word(kDataLengthAt));
  m_cursor.store(0, std::memory_order_relaxed);
  // ReadData checks against m_dataLength alone, so this clamp is what keeps later reads inside the
  // data area when the shared word is too large.
  m_dataLength.store(length < core->layout.dataBytes ? length : core->layout.dataBytes,
                     std::memory_order_relaxed);
  return true;
}

uint32_t CMsgChannel::WriteRaw(const void* bytes, uint32_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return 0;
  const uint32_t cursor = m_cursor.load(std::memory_order_relaxed);
  // Needs a cursor no greater than dataBytes, otherwise the unsigned subtraction wraps and the
  // clip below no longer limits the copy.
  const uint32_t room = core->layout.dataBytes - cursor;
  if (n > room) n = room;
  if (n == 0) return 0;
  std::memcpy(core->Data() + cursor, bytes, n);
  m_cursor.store(cursor + n, std::memory_order_relaxed);
  // The data length follows the cursor down as well as up: writing after SetCursor has moved back
  // makes the end of the new bytes the end of the data.
  m_dataLength.store(cursor + n, std::memory_order_relaxed);
  return n;
}

uint32_t CMsgChannel::WriteRecord(const void* bytes, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t start = m_cursor.load(std::memory_order_relaxed);
  const uint32_t length_before = m_dataLength.load(std::memory_order_relaxed);
  // WriteRaw may write part of a record. With 9 bytes left and n = 6, the length word takes 4 and
  // only 5 payload bytes fit, so cursor and data length are both put back and the next record
  // overwrites the fragment.
  if (WriteRaw(&n, sizeof n) != sizeof n || WriteRaw(bytes, n) != n) {
    m_cursor.store(start, std::memory_order_relaxed);
    m_dataLength.store(length_before, std::memory_order_relaxed);
    return 0;
  }
  return n;
}

uint32_t CMsgChannel::WriteTextRecord(const char* text, size_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return 0;
  const uint32_t cursor = m_cursor.load(std::memory_order_relaxed);
  const uint64_t need = sizeof(uint32_t) + static_cast<uint64_t>(n) + 1;
  if (need > core->layout.dataBytes - cursor) return 0;
  const uint32_t length = static_cast<uint32_t>(n + 1);
  uint8_t* at = core->Data() + cursor;
  std::memcpy(at, &length, sizeof length);
  std::memcpy(at + sizeof length, text, n);
  at[sizeof length + n] = 0;
  m_cursor.store(cursor + static_cast<uint32_t>(need), std::memory_order_relaxed);
  m_dataLength.store(cursor + static_cast<uint32_t>(need), std::memory_order_relaxed);
  return length;
}

bool CMsgChannel::EndData() {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  const uint32_t cursor = m_cursor.load(std::memory_order_relaxed);
  m_dataLength.store(cursor, std::memory_order_relaxed);
  // A reader's BeginData takes its limit from this word, so records become readable elsewhere only
  // after this store.
  StoreWord(core->Word(kDataLengthAt), cursor);
  return true;
}

uint32_t CMsgChannel::ReadData(void* buffer, uint32_t n) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return 0;
  const uint32_t cursor = m_cursor.load(std::memory_order_relaxed);
  const uint32_t length = m_dataLength.load(std::memory_order_relaxed);
  const uint32_t left = length > cursor ? length - cursor : 0;
  if (n > left) n = left;
  if (n == 0) return 0;
  std::memcpy(buffer, core->Data() + cursor, n);
  m_cursor.store(cursor + n, std::memory_order_relaxed);
  return n;
}

// With 10 bytes of data, reading the length word leaves 6, so a stated length of 7 is refused and
// the cursor returns to its start. A stated length of 0 also returns 0, but leaves the cursor 4
// bytes further on.
uint32_t CMsgChannel::ReadRecord(void* buffer, uint32_t capacity) {
  const uint32_t start = m_cursor.load(std::memory_order_relaxed);
  uint32_t n = 0;
  // The length word was written by another process: it is checked against what
  // is left and against the caller's buffer before any byte moves.
  if (ReadData(&n, sizeof n) != sizeof n || n > capacity ||
      n > m_dataLength.load(std::memory_order_relaxed) - m_cursor.load(std::memory_order_relaxed) ||
      ReadData(buffer, n) != n) {
    m_cursor.store(start, std::memory_order_relaxed);
    return 0;
  }
  return n;
}

bool CMsgChannel::SetCursor(uint32_t position) {
  Core* core = m_core.load(std::memory_order_acquire);
  // A position equal to the data length is accepted and makes AtDataEnd true, except when the data
  // fills the whole area: that end position equals dataBytes and is refused.
  if (core == nullptr || position >= core->layout.dataBytes ||
      position > m_dataLength.load(std::memory_order_relaxed)) {
    return false;
  }
  m_cursor.store(position, std::memory_order_relaxed);
  return true;
}

bool CMsgChannel::AtDataEnd() const noexcept {
  return m_cursor.load(std::memory_order_relaxed) == m_dataLength.load(std::memory_order_relaxed);
}

}  // namespace vek::log
