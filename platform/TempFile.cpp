// POSIX side of the temporary files: random names, exclusive creation.
#include "platform/TempFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vek::platform {

// Draws a 32-bit number for the name and lets exclusive creation decide whether that name is free,
// trying up to 64 names. The descriptor is closed at once, so the caller gets only a path.
bool make_temp_file(const std::string& folder, const char* prefix, std::string& out) noexcept {
  try {
    for (int attempt = 0; attempt < 64; ++attempt) {
      uint32_t number = 0;
      if (getrandom(&number, sizeof number, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof number)) {
        // Without random bytes the process id and the attempt number vary the name, so a retry
        // does not repeat the last one.
        number ^= static_cast<uint32_t>(getpid()) * 2654435761u + static_cast<uint32_t>(attempt) * 40503u;
      }
      char name[32];
      std::snprintf(name, sizeof name, "%08X.tmp", number);
      std::string path = folder.empty() ? std::string(".") : folder;
      path += '/';
      path += prefix != nullptr ? prefix : "";
      path += name;
      const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_WRONLY, 0600);
      if (fd >= 0) {
        ::close(fd);
        out = std::move(path);
        return true;
      }
      // Only a taken name is worth another try; other errors return with open's errno.
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
}

}  // namespace vek::platform
