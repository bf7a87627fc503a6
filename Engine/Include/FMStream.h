// The file manager's public stream objects: one open stream (a plain file, a
// stream inside a compound file or a memory file) named by a file-manager path.
//
// Paths: "*name" a memory file; "?number" the stream object listed under that
// number (GetStreamNumber), opened again at its current position; a file path,
// '/' or '\' separated; a file path followed by "|storage|...|stream", a stream
// inside a compound file. Narrow texts are UTF-8.
//
// CFMStreamExcp raises every failure as a CFMError; CFMStream returns the code
// instead and keeps the first failure as its last error. Objects need the file
// manager started (InitFileManager); opens while it is stopped fail with
// FILE_INIT_ERR. One object must not be used by two threads at once.
#pragma once

#include <cstdint>

#include "FMError.h"
#include "FMFlags.h"

class CFileHandle;
class CFMFileBuffered;
class CCheckStream;
class CFMRegister;
class CFMStorageExcp;
class CFMStorage;
class CPath;
struct IStream;

class VEK_API CFMStreamExcp {
 public:
  // A closed stream; the flags word is FM_CHECKED.
  CFMStreamExcp();
  // Opens path; a failure leaves the stream closed and is not passed on.
  CFMStreamExcp(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  CFMStreamExcp(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // A clone of other (a second handle at other's position); failures are raised.
  CFMStreamExcp(const CFMStreamExcp& other);
  // Makes this object a clone of other; nothing for the object itself.
  CFMStreamExcp& operator=(const CFMStreamExcp& other);
  // Closes the stream when open; every failure is swallowed.
  virtual ~CFMStreamExcp();

  // The stream's full name. A null buffer or a size of 0: FILE_TOOLARGE_ERR; a
  // closed stream: FILE_ACCESS_ERR; a longer name is cut to size - 1 characters.
  // Raises nothing.
  virtual _FM_ERROR GetStreamName(char16_t* buffer, int size);
  // The same in UTF-8 (cut to size - 1 bytes); the buffer is left as it was on failure.
  virtual _FM_ERROR GetStreamName(char* buffer, int size);
  // Makes this object a stream over a caller's storage stream, taking over the
  // caller's reference (closing the stream releases it once). A stream that does
  // not seek back to its start is read into a temporary file that the stream
  // reads instead and removes when it closes. Whatever the object held is closed
  // first. A null stream: FILE_INVALIDPOINTER_ERR, the object is left as it was.
  // Raises nothing.
  virtual _FM_ERROR Attach(IStream* stream);

  // Opens path with an open mode of FM_* flags. flags: FM_CHECKED validates every
  // call against the open mode and the other handles of the process.
  void Open(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // The UTF-8 form; a null path throws the bare _FM_ERROR FILE_SYNTAX_ERR.
  void Open(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // Nothing for a closed stream. The stream is closed afterwards even when the
  // close fails.
  void Close();
  bool IsOpen() const noexcept { return m_Handle != nullptr; }
  // The last error's code; code and message are cleared.
  _FM_ERROR GetLastError() noexcept { return m_ErrObj.GetLastErrorId(); }

  // Transfers at the position; a short count at the end of the stream is no error.
  uint32_t Read(void* buffer, uint32_t count);
  uint32_t Write(const void* buffer, uint32_t count);
  // The same after a seek to offset from the beginning.
  uint32_t Read(void* buffer, uint32_t count, uint32_t offset);
  uint32_t Write(const void* buffer, uint32_t count, uint32_t offset);
  // origin 0 begin, 1 current, 2 end; positions count from the stream's start
  // offset (OpenAtOffset). A position before it: FILE_IO_ERR.
  uint64_t Seek(int64_t offset, uint32_t origin);
  uint64_t Tell();
  void Commit();
  // Does nothing (a handle is required).
  void Revert();
  // The size of the whole stream (for a plain file: the bytes on disk, so bytes
  // not committed yet count only after Commit).
  uint64_t GetStreamSize();
  void SetStreamSize(uint64_t size);
  // 17 plain file, 18 stream in a compound file, 20 memory file.
  void GetStreamType(uint32_t& type);
  // Copies up to count bytes from this stream's position to destination's; the
  // bytes copied. The object itself as destination: 0.
  uint64_t CopyTo(CFMStreamExcp& destination, uint64_t count);
  // Locks the whole stream against other handles and processes.
  void Lock(uint32_t timeoutMs);
  void Unlock();
  // Makes target a second handle on this stream at its position.
  void Clone(CFMStreamExcp& target);
  // The same, and target's position 0 is this stream's position now.
  void OpenAtOffset(CFMStreamExcp& target);
  // Opens storage as the storage that holds this stream (the folder of a plain
  // file, the storage of a compound-file stream).
  void GetStorage(CFMStorageExcp& storage);
  // Copies the whole stream to path: appended when append is true and path exists,
  // else path is replaced. mode is not used. The stream's position stays. The
  // stream's own path or a path open in the process: FILE_ACCESS_ERR.
  uint32_t Copy(const char16_t* path, uint32_t mode, bool append);
  uint32_t Copy(const char* path, uint32_t mode, bool append);
  // The block and size of a memory-file stream; 0, or FILE_IO_ERR for any failure.
  // Raises nothing.
  _FM_ERROR GetMemFilePtr(unsigned char*& base, uint64_t& size);

  // The number that names this object in a "?number" path (positive, unique among
  // the live stream objects of the process; 0 while the file manager is not loaded).
  int32_t GetStreamNumber() const noexcept { return m_Number; }

 protected:
  // Binds the object to the back-end of kind and makes its validator and registrar
  // for flags; an open stream is closed first. A kind that names no back-end
  // leaves the object without a binding (its calls then fail with FILE_SYNTAX_ERR).
  void Initialize(uint32_t kind, uint32_t flags);
  // Deletes binding, validator and registrar.
  virtual void Finish();

  CFileHandle* get_m_Handle() const noexcept { return m_Handle; }
  void set_m_Handle(CFileHandle* h) noexcept { m_Handle = h; }
  CFileHandle* get_m_ParentHandle() const noexcept { return m_ParentHandle; }
  void set_m_ParentHandle(CFileHandle* h) noexcept { m_ParentHandle = h; }
  CFMError* get_m_ErrObj() noexcept { return &m_ErrObj; }
  // One trace line: text, then the handle's name when a handle is held.
  void WriteLog(const char* text);

  CFMError m_ErrObj;

 private:
  friend class CFMStorageExcp;
  friend class CFMNamedStream;

  // The open of a "?number" path, or of a parsed full path.
  void OpenParsed(const char16_t* path, uint32_t mode, uint32_t flags);
  // Makes this object a clone of the open stream object of a "?number" path.
  void CloneNumbered(int32_t number);
  void CloneInto(CFMStreamExcp& target, bool atOffset);
  // Keeps flags and makes the validator and registrar they ask for.
  void UseFlags(uint32_t flags);
  CCheckStream& Validator();
  CFMFileBuffered& Binding();

  CFileHandle* m_Handle = nullptr;
  CFileHandle* m_ParentHandle = nullptr;
  CFMFileBuffered* m_Binding = nullptr;
  CCheckStream* m_Check = nullptr;
  CFMRegister* m_Register = nullptr;
  uint32_t m_Flags = FM_CHECKED;
  int32_t m_Number = 0;
};

// The plain form: every operation returns 0 or the failure's code, and the first
// failure since the last GetLastError is kept as the last error. A failure that
// is not a CFMError is kept and returned as the operation's default code.
class VEK_API CFMStream : public CFMStreamExcp {
 public:
  CFMStream() = default;
  // Opens path; a failure is kept as the last error.
  CFMStream(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  CFMStream(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // A clone of other; failures are raised.
  CFMStream(const CFMStream& other) : CFMStreamExcp(other) {}
  // A clone of other; failures are swallowed and not kept.
  CFMStream& operator=(const CFMStream& other);
  ~CFMStream() override = default;

  using CFMStreamExcp::IsOpen;
  _FM_ERROR IsOpen(bool& open) noexcept;
  _FM_ERROR Open(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  _FM_ERROR Open(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  virtual _FM_ERROR Close();
  _FM_ERROR Read(void* buffer, uint32_t count, uint32_t& read);
  _FM_ERROR Read(void* buffer, uint32_t count, uint32_t offset, uint32_t& read);
  _FM_ERROR Write(const void* buffer, uint32_t count, uint32_t& written);
  _FM_ERROR Write(const void* buffer, uint32_t count, uint32_t offset, uint32_t& written);
  _FM_ERROR Seek(int64_t offset, uint32_t origin, uint64_t& position);
  _FM_ERROR Tell(uint64_t& position);
  _FM_ERROR Lock(uint32_t timeoutMs);
  _FM_ERROR Unlock();
  _FM_ERROR CopyTo(CFMStream& destination, uint64_t count, uint64_t& copied);
  _FM_ERROR Copy(const char16_t* path, uint32_t& copied, uint32_t mode, bool append);
  _FM_ERROR Copy(const char* path, uint32_t& copied, uint32_t mode, bool append);
  _FM_ERROR Commit();
  _FM_ERROR Revert();
  _FM_ERROR Clone(CFMStream& target);
  _FM_ERROR OpenAtOffset(CFMStream& target);
  _FM_ERROR GetStreamSize(uint64_t& size);
  _FM_ERROR SetStreamSize(uint64_t size);
  _FM_ERROR GetStreamType(uint32_t& type);
  _FM_ERROR GetStorage(CFMStorage& storage);
};

// A plain stream that keeps its path and open mode and opens and closes on demand:
// made closed (a "?number" path is cloned, and so open, at once), then Open and
// Close as often as needed with the same validator and registrar.
class VEK_API CFMNamedStream : public CFMStream {
 public:
  // Binds the object to the back-end of path's kind; nothing is opened. Failures
  // are raised.
  CFMNamedStream(const char16_t* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // A null path leaves the object without path: its Open fails with FILE_OPEN_ERR.
  CFMNamedStream(const char* path, uint32_t mode, uint32_t flags = FM_CHECKED);
  // A clone of other with its own copy of the path and mode; failures are raised.
  CFMNamedStream(const CFMNamedStream& other);
  CFMNamedStream& operator=(const CFMNamedStream& other);
  ~CFMNamedStream() override;

  using CFMStream::Open;
  // Opens the path with mode (0: the saved mode; another value is saved). A
  // flags word other than 0 replaces the one of construction.
  _FM_ERROR Open(uint32_t mode, uint32_t flags);
  // Closes the stream; the binding stays for the next Open.
  _FM_ERROR Close() override;
  // The path as given at construction (not the full path), also while closed; cut
  // to size - 1 characters when longer. 0, or FILE_IO_ERR for a null buffer.
  _FM_ERROR GetStreamName(char16_t* buffer, int size) override;
  using CFMStreamExcp::GetStreamName;

 private:
  void Bind(const char16_t* path, uint32_t mode, uint32_t flags);

  CPath* m_Path = nullptr;
  uint32_t m_Mode = 0;
};
