// Internal: the binding of a public stream or storage to the back-end of its
// path's kind. It forwards the transfer calls with the object's handle; the other
// back-end operations are called on Backend() directly.
//
// Streams opened with FM_BUFFERED read and write through the same forwarding calls
// for now: the 4096-byte window is not part of the library yet, so such a stream
// behaves as an unbuffered one.
#pragma once

#include <cstdint>

#include "FileManager/CFile.h"

class CPath;

class CFMFileBuffered {
 public:
  // The back-end of the path's kind (its low four kind-flag bits): 1 plain files,
  // 2 compound files, 4 memory files; any other kind raises FILE_SYNTAX_ERR.
  explicit CFMFileBuffered(const CPath& path);
  // The same choice from a kind number (its low four bits).
  explicit CFMFileBuffered(uint32_t kind);
  CFMFileBuffered(const CFMFileBuffered&) = delete;
  CFMFileBuffered& operator=(const CFMFileBuffered&) = delete;
  virtual ~CFMFileBuffered() = default;

  // True when kind (its low four bits) names a back-end.
  static bool IsKnownKind(uint32_t kind) noexcept;

  CFMFile* Backend() const noexcept { return m_backend; }

  void Open(CFileHandle** h, const char16_t* path, uint32_t mode, CFMError* owner);
  uint32_t Read(CFileHandle* h, void* buffer, uint32_t count);
  uint32_t Write(CFileHandle* h, const void* buffer, uint32_t count);
  uint64_t Seek(CFileHandle* h, int64_t offset, uint32_t origin);
  uint64_t Tell(CFileHandle* h);
  void Commit(CFileHandle* h, CFileHandle* parent);
  void SetStreamSize(CFileHandle* h, uint64_t size);
  void Close(CFileHandle* h);

 private:
  CFMFile* m_backend;
};
