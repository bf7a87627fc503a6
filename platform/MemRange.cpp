// Readable ranges from /proc/self/maps, whose lines are sorted by address.
#include "platform/MemRange.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vek::platform {
namespace {

// Reads "start-end perms" at the front of a line; false for anything else.
bool parse_head(const char* line, size_t n, uintptr_t& start, uintptr_t& end, bool& readable) noexcept {
  size_t i = 0;
  auto hex = [&](uintptr_t& out) {
    size_t digits = 0;
    out = 0;
    for (; i < n; ++i, ++digits) {
      const char c = line[i];
      int v;
      if (c >= '0' && c <= '9') {
        v = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v = c - 'a' + 10;
      } else {
        break;
      }
      out = out * 16 + static_cast<uintptr_t>(v);
    }
    return digits > 0 && digits <= 16;
  };
  if (!hex(start) || i >= n || line[i++] != '-' || !hex(end) || i >= n || line[i++] != ' ' || i >= n) {
    return false;
  }
  readable = line[i] == 'r';
  return true;
}

}  // namespace

bool range_readable(uintptr_t address, size_t length) noexcept {
  if (length == 0) return true;
  if (address + length < address) return false;
  const uintptr_t last = address + length;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;

  // Only the head of each line matters; the rest (the mapped file's name) is skipped.
  char buf[8192];
  char head[64];
  size_t headLen = 0;
  bool skipping = false;
  uintptr_t covered = address;  // every byte below this is readable
  bool result = false;
  bool done = false;
  while (!done) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t k = 0; k < got && !done; ++k) {
      const char c = buf[k];
      if (c != '\n') {
        if (!skipping && headLen < sizeof head) {
          head[headLen++] = c;
        } else {
          skipping = true;
        }
        continue;
      }
      uintptr_t start, end;
      bool readable;
      const bool parsed = parse_head(head, headLen, start, end, readable);
      headLen = 0;
      skipping = false;
      if (!parsed || end <= covered) continue;
      if (start > covered || !readable) {
        done = true;  // a gap or an unreadable mapping inside the range
        break;
      }
      covered = end;
      if (covered >= last) result = done = true;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace vek::platform
