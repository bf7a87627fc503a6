// The standard file functions with UTF-8 names: buffered streams, descriptors and
// the file status, and a scope object that keeps the current folder.
//
// Names go to the system through the lossless file-name codec, so every name a
// listing returns can be opened. Every descriptor and stream is close-on-exec, and
// a folder is never opened as a file (errno EISDIR).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "VekBase.h"

// Open flags of _openU8, with their Linux values; text and binary are the same here.
inline constexpr int _O_RDONLY = O_RDONLY;
inline constexpr int _O_WRONLY = O_WRONLY;
inline constexpr int _O_RDWR = O_RDWR;
inline constexpr int _O_APPEND = O_APPEND;
inline constexpr int _O_CREAT = O_CREAT;
inline constexpr int _O_TRUNC = O_TRUNC;
inline constexpr int _O_EXCL = O_EXCL;
inline constexpr int _O_NOINHERIT = O_CLOEXEC;
inline constexpr int _O_BINARY = 0;
inline constexpr int _O_TEXT = 0;
// Permission bits of _openU8 (the same values as S_IRUSR and S_IWUSR).
inline constexpr int _S_IREAD = 0x100;
inline constexpr int _S_IWRITE = 0x80;

extern "C" {

// fopen of a UTF-8 name. The mode keeps only r, w, a, + and b (other characters
// are ignored) and must then be a standard mode. Null path or mode: null, errno
// EINVAL, nothing touched. On failure null with errno from the system.
VEK_API FILE* fopenU8(const char* path, const char* mode);

// open of a UTF-8 name with the _O_ flags. A created file gets 0666 before the
// umask when pmode has _S_IWRITE, else 0444 (read-only; pmode 0 counts as
// _S_IREAD). Returns the descriptor, or -1 with errno set (null path: EINVAL).
VEK_API int _openU8(const char* path, int oflag, int pmode);

// stat of a UTF-8 name. 0, or -1 with errno set (null path or st: EINVAL).
VEK_API int _statU8(const char* path, struct stat* st);

}  // extern "C"

// Keeps the current folder of the process from construction and makes it current
// again at destruction. When the folder could not be held, the destructor does
// nothing. Not copyable.
class VEK_API SaveCWD {
 public:
  SaveCWD() noexcept;
  ~SaveCWD();
  SaveCWD(const SaveCWD&) = delete;
  SaveCWD& operator=(const SaveCWD&) = delete;

 private:
  int m_folder;  // the held folder, -1 when none
};
