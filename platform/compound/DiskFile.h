// The disk file under a compound file: opening with the share check, positioned
// reads and writes, size changes, and the system-call table tests replace.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct flock;

namespace vek::platform::cfb {

// The system calls of the engine. Tests replace entries (to make writes fail,
// for example) while no compound file is open, and put the defaults back.
struct CompoundSysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buf, size_t count, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*fcntl_lock)(int fd, int cmd, struct flock* lock);
};
CompoundSysCalls& compound_sys_calls() noexcept;
const CompoundSysCalls& default_compound_sys_calls() noexcept;

// The path a UTF-16 name stands for on the file system: '\' becomes '/', the
// rest goes through the library's lossless file-name codec.
std::string os_path_from_utf16(const char16_t* path);

// One open disk file holding its share lock. Every failure throws CStgError.
class CDiskFile {
 public:
  enum class Share { kDenyWrite, kExclusive };

  // Opens an existing file. kDenyWrite needs read-only access.
  static CDiskFile Open(const std::string& path, bool writable, Share share);
  // Creates a file for reading and writing, exclusive. replace: an existing file
  // is emptied once the share check has passed; otherwise it is refused.
  static CDiskFile Create(const std::string& path, bool replace);
  // Opens for reading without a share lock, to look at the header only.
  static CDiskFile OpenForProbe(const std::string& path);
  // Takes over an open descriptor (tests and the fuzzer), without a lock.
  static CDiskFile Adopt(int fd) { return CDiskFile(fd); }

  CDiskFile(CDiskFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  CDiskFile& operator=(CDiskFile&&) = delete;
  CDiskFile(const CDiskFile&) = delete;
  ~CDiskFile();

  uint64_t Size() const;
  // Reads n bytes at offset; what lies past the end of the file reads as zeros.
  void ReadAt(uint64_t offset, void* buf, size_t n) const;
  void WriteAt(uint64_t offset, const void* buf, size_t n) const;
  void Truncate(uint64_t size) const;
  void Sync() const;

 private:
  explicit CDiskFile(int fd) : m_fd(fd) {}
  int m_fd;
};

}  // namespace vek::platform::cfb
