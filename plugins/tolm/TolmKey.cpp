// The user's key file: found in the user's configuration folder, made on first
// use from the system's random source, and read only when no other user can have
// read or replaced it.
#include "TolmKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/rand.h>

namespace tolm {
namespace {

constexpr const char kKeyName[] = "tolm.key";

// $XDG_CONFIG_HOME when absolute, else $HOME/.config; empty without either.
std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return std::string();
}

// Opens (creating with 0700 when missing) the folder name below the folder open
// as parent; refused unless it is a real folder of the user that nobody else may
// write.
int OpenOwnFolder(int parent, const char* name) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool ReadAll(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = read(fd, out + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t w = write(fd, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Makes the key file: a fresh key goes to a temporary file that is synced and
// then linked to the final name, so no reader ever sees a partial key. When
// another process won the race, its key stays and is used.
bool CreateKeyFile(int dir) {
  uint8_t key[kKeySize];
  if (RAND_bytes(key, sizeof key) != 1) {
    report_error("tolm: no random key could be drawn");
    return false;
  }
  uint32_t salt = 0;
  RAND_bytes(reinterpret_cast<uint8_t*>(&salt), sizeof salt);
  char temp[64];
  std::snprintf(temp, sizeof temp, "%s.%ld.%08x", kKeyName, static_cast<long>(getpid()), static_cast<unsigned>(salt));
  const int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    ok = fchmod(fd, 0600) == 0 && WriteAll(fd, key, sizeof key) && fsync(fd) == 0;
    close(fd);
    if (ok && linkat(dir, temp, dir, kKeyName, 0) != 0 && errno != EEXIST) ok = false;
    unlinkat(dir, temp, 0);
    if (ok) fsync(dir);
  }
  wipe(key, sizeof key);
  if (!ok) report_error("tolm: the key file could not be created");
  return ok;
}

}  // namespace

void wipe(void* p, size_t n) noexcept { explicit_bzero(p, n); }

bool load_user_key(uint8_t (&key)[kKeySize]) {
  const std::string config = ConfigFolder();
  if (config.empty()) {
    report_error("tolm: no configuration folder is known");
    return false;
  }
  // The configuration folder itself is the user's to choose; the folder below it
  // must be private.
  if (mkdir(config.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int base = open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return false;
  const int dir = OpenOwnFolder(base, "vantrel");
  close(base);
  if (dir < 0) {
    report_error("tolm: the key folder is not private to the user");
    return false;
  }
  int fd = openat(dir, kKeyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && CreateKeyFile(dir)) fd = openat(dir, kKeyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(dir);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)) {
    report_error("tolm: the key file is refused: other users can reach it");
    ok = false;
  } else if (ok && st.st_size != static_cast<off_t>(kKeySize)) {
    report_error("tolm: the key file has the wrong size");
    ok = false;
  }
  if (ok) ok = ReadAll(fd, key, kKeySize);
  close(fd);
  if (!ok) wipe(key, kKeySize);
  return ok;
}

}  // namespace tolm
