// Internal: the 4096-byte window of a buffered stream. Small reads and writes are
// served from it; its bytes reach the back-end when it is written out (before a
// load elsewhere, a large transfer, a commit, a size change or the close).
#pragma once

#include <cstdint>

class CFMFile;
class CFileHandle;

class CBuffer {
 public:
  static constexpr uint32_t kSize = 4096;

  // An empty window over the back-end: nothing loaded, nothing dirty, no handle
  // until SetHandle.
  explicit CBuffer(CFMFile* backend) noexcept;
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;
  virtual ~CBuffer() = default;

  // Writes a loaded, dirty window to the back-end at its start and leaves the
  // back-end at the logical position; the window is no longer loaded. Returns the
  // bytes written, 0 when there was nothing to write.
  uint32_t WriteOut();
  // Writes out, then fills the window from the logical position with up to kSize
  // bytes; the window is loaded and clean afterwards, even when it read nothing.
  // Returns the bytes read.
  uint32_t Load();
  // offset lies in [start, end] and count bytes from it fit in the window.
  bool Contains(uint64_t offset, uint32_t count) const noexcept;
  // Copies count bytes (at most what fits, see Contains) in at the window position;
  // the window becomes loaded and dirty.
  uint32_t CopyIn(const void* source, uint32_t count) noexcept;
  // Copies out at most the valid bytes from the window position.
  uint32_t CopyOut(void* target, uint32_t count) noexcept;
  // start + position while loaded, else the back-end's position.
  uint64_t LogicalPosition();

  void SetHandle(CFileHandle* handle) noexcept { m_handle = handle; }
  bool Loaded() const noexcept { return m_loaded; }
  bool Dirty() const noexcept { return m_dirty; }
  uint64_t Start() const noexcept { return m_start; }
  uint64_t End() const noexcept { return m_start + m_length; }
  // Moves the position inside a loaded window; target must lie in [start, end].
  void MoveTo(uint64_t target) noexcept { m_position = static_cast<uint32_t>(target - m_start); }
  // Forgets the window's content (which must be clean or written out).
  void Drop() noexcept { m_loaded = false; }
  // Writes out and leaves the window unloaded with the back-end at the logical
  // position (a clean window leaves it where its load ended).
  void Unload();

 private:
  void Trace(uint32_t size) const;

  unsigned char m_data[kSize];
  uint64_t m_start = 0;
  uint32_t m_position = 0;
  uint32_t m_length = 0;
  bool m_dirty = false;
  bool m_loaded = false;
  CFMFile* m_backend;
  CFileHandle* m_handle = nullptr;
};
