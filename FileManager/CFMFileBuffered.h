// Internal: the binding of a public stream or storage to the back-end of its
// path's kind. It forwards the transfer calls with the object's handle; the other
// back-end operations are called on Backend() directly.
//
// A stream opened with FM_BUFFERED gets a 4096-byte window (CBuffer) at open:
// transfers of up to 4096 bytes inside it and seeks inside it make no back-end
// call. Larger transfers go straight to the back-end, after the window's unwritten
// bytes. Storages never get a window.
#pragma once

#include <cstdint>

#include "FileManager/CFile.h"

class CBuffer;
class CPath;

class CFMFileBuffered {
 public:
  // The back-end of the path's kind (its low four kind-flag bits): 1 plain files,
  // 2 compound files, 4 memory files; any other kind raises FILE_SYNTAX_ERR.
  explicit CFMFileBuffered(const CPath& path);
  // The same choice from a kind number (its low four bits).
  explicit CFMFileBuffered(uint32_t kind);
  // A binding to the given back-end object (not owned).
  explicit CFMFileBuffered(CFMFile* backend) noexcept : m_backend(backend) {}
  CFMFileBuffered(const CFMFileBuffered&) = delete;
  CFMFileBuffered& operator=(const CFMFileBuffered&) = delete;
  // Deletes the window; its unwritten bytes are written only by Close.
  virtual ~CFMFileBuffered();

  // True when kind (its low four bits) names a back-end.
  static bool IsKnownKind(uint32_t kind) noexcept;

  CFMFile* Backend() const noexcept { return m_backend; }
  // The window of a buffered stream; null otherwise.
  const CBuffer* Window() const noexcept { return m_window; }

  // Opens through the back-end; with FM_BUFFERED in mode and a stream handle made,
  // the window is set up for it.
  void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner);
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count);
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count);
  // origin 0 begin, 1 current, 2 end, where the end counts the window's unwritten bytes; any
  // other origin gives the target 0. Returns the new position.
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin);
  uint64_t Tell(CFileHandle* h);
  // Commit, size change and close write the window's bytes out first. After a size
  // change the window is reloaded on the next transfer.
  void Commit(CFileHandle* h, CFileHandle* parent);
  void SetStreamSize(CFileHandle* h, uint64_t size);
  // Writes the window out and leaves the back-end at the stream's position, for a
  // back-end call that starts from there (a clone).
  void Flush(CFileHandle* h);
  // The back-end is closed and the window deleted even when writing the window out
  // fails; that failure is raised afterwards.
  void Close(CFileHandle* h);

 private:
  uint32_t Append(CFileHandle* h, const void* buffer, uint32_t count);

  CBuffer* m_window = nullptr;
  CFMFile* m_backend;
};
