// The files behind named mutexes, events and shared memory: how a handle opens one
// in the runtime folder, how a creator tells a file left by ended processes from a
// live one, and the waits on 32-bit words inside such files.
//
// Every handle keeps a shared open-file-description lock on the file's handle byte
// for as long as it is open; the kernel drops it when the handle's process dies.
// A creator that can lock that byte exclusively knows that no live handle exists and
// resets the file, so a stale file behaves like a new object. Openers and creators
// pass through an exclusive init lock, so nobody sees a file half initialised.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/Clock.h"

namespace vek::platform {

struct ObjectFile {
  int fd = -1;
  bool created = false;  // no live handle existed: the file was reset to zero bytes of the asked size
  uint64_t size = 0;     // the file's size
  dev_t dev = 0;         // identity of the file, to share one state per process
  ino_t ino = 0;
};

// Byte 0 of an object file is left to the kind: the mutex's ownership lock.
inline constexpr off_t kObjectOwnerByte = 0;

// Opens the object file of kind and name (object_file_name) in the runtime folder,
// creating it (O_CREAT|O_EXCL, mode 0600, never following a link) when create is set
// and it is missing. A file that is no regular file or not the user's own is refused
// (EINVAL, EPERM). Without create, a file with no live handle counts as missing
// (ENOENT). With create and no live handle, the file is reset to size zero bytes.
// On success the caller holds the handle lock for as long as out->fd stays open and
// holds the init lock until it calls object_file_ready(): it checks or initialises
// the content in between. On failure returns false with errno set, nothing open.
bool object_file_open(std::string_view kind, std::string_view name, bool create, uint64_t size,
                      ObjectFile* out) noexcept;
// Drops the init lock taken by object_file_open.
void object_file_ready(int fd) noexcept;

// A small object file mapped once per process, its state shared by every handle of
// the process (so that all of them see its words at one address). Kinds derive
// from it; a table per kind finds the one of a file.
struct SharedObject {
  dev_t dev = 0;
  ino_t ino = 0;
  int fd = -1;
  void* map = nullptr;
  uint32_t size = 0;
  std::atomic<int> refs{1};
  SharedObject* nextInTable = nullptr;  // guarded by the table's lock
};
struct ObjectTable {
  pthread_mutex_t lock;
  SharedObject* head;
};
#define VEK_OBJECT_TABLE_INIT \
  { PTHREAD_MUTEX_INITIALIZER, nullptr }

// Opens kind/name (object_file_open) and maps its first size bytes, which begin
// with the 32-bit magic and a 32-bit version. A created file gets both and then
// init(map, context), while openers wait; an existing one must hold size bytes and
// begin with magic (else EINVAL). When the process has the file open already, that
// object gains a reference and *existed is true; else make() (null: ENOMEM) builds
// the kind's object, which gets the file and is linked into table. Null with errno
// set on failure.
SharedObject* shared_object_open(ObjectTable* table, std::string_view kind, std::string_view name,
                                 bool create, uint32_t size, uint32_t magic,
                                 void (*init)(void* map, void* context), void* context,
                                 SharedObject* (*make)(), bool* existed) noexcept;
// Drops one reference. At the last one the object leaves the table, its file is
// unmapped and closed, and true tells the caller to destroy it.
bool shared_object_release(ObjectTable* table, SharedObject* object) noexcept;

// Open-file-description lock on one byte of fd: type F_RDLCK, F_WRLCK or F_UNLCK.
// wait blocks until it is granted. False with errno set (EAGAIN when refused).
bool ofd_lock(int fd, off_t byte, short type, bool wait) noexcept;

// The monotonic-clock deadline timeout_ms from now (UINT64_MAX for kWaitInfinite).
uint64_t deadline_after(uint32_t timeout_ms) noexcept;

// Sleeps while *word holds expected, until woken or the monotonic deadline passes.
// shared: the word lies in memory shared with other processes. May return early
// for no reason: callers test their condition again.
void futex_wait(std::atomic<uint32_t>* word, uint32_t expected, uint64_t deadline_ns, bool shared) noexcept;
// Wakes at most count sleepers on word.
void futex_wake(std::atomic<uint32_t>* word, int count, bool shared) noexcept;

}  // namespace vek::platform
