// Internal: what an open message-channel endpoint holds, the layout of the shared
// area, and the word access that every reader of the area goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "logman/MsgChannel.h"

namespace vek::platform {
struct NamedMutex;
struct SharedMemory;
}  // namespace vek::platform

namespace vek::log {

// Offsets of the area's header words.
inline constexpr uint32_t kAttachedAt = 32;
inline constexpr uint32_t kSlotCountAt = 40;
inline constexpr uint32_t kCellBytesAt = 44;
inline constexpr uint32_t kPayloadBytesAt = 48;
inline constexpr uint32_t kMappingBytesAt = 52;
inline constexpr uint32_t kNameAt = 56;
inline constexpr uint32_t kDataLengthAt = 76;
inline constexpr uint32_t kBusyFlagsAt = 80;

// Where everything lies in an area of a given geometry.
struct ChannelLayout {
  uint32_t slots = 0;
  uint32_t recordBytes = 20;  // P + 20
  uint32_t cellAt = 0;
  uint32_t cellBytes = 0;
  uint32_t recordsAt = 0;
  uint32_t dataAt = 0;
  uint32_t dataBytes = 0;
  uint32_t mappingBytes = 0;
};

// False when the geometry cannot describe an area: no slots or too many, a name
// that is empty or not NUL-terminated, or a layout larger than the mapping.
bool ComputeLayout(const ChannelGeometry& geometry, ChannelLayout* layout) noexcept;

// Shared words are read and written whole, once per use, so that a value checked
// is the value used whatever other processes write meanwhile. The mailbox and the
// header words are aligned and accessed as relaxed atomics: a receive thread may
// read the mailbox while a thread of its own process writes the next request (a
// late answer), and that must be a race on values, not undefined behaviour. Slot
// records need not be 4-byte aligned (C and P are free), hence memcpy for them.
inline uint32_t LoadWord(const void* at) noexcept {
  if ((reinterpret_cast<uintptr_t>(at) & (alignof(uint32_t) - 1)) == 0) {
    return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(const_cast<void*>(at)))
        .load(std::memory_order_relaxed);
  }
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void StoreWord(void* at, uint32_t v) noexcept {
  if ((reinterpret_cast<uintptr_t>(at) & (alignof(uint32_t) - 1)) == 0) {
    std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(at)).store(v, std::memory_order_relaxed);
    return;
  }
  std::memcpy(at, &v, sizeof v);
}

struct CMsgChannel::Core {
  Core() = default;
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  ChannelMailbox* Mailbox() const noexcept { return reinterpret_cast<ChannelMailbox*>(base); }
  uint8_t* Word(uint32_t offset) const noexcept { return base + offset; }
  uint8_t* Busy(uint32_t slot) const noexcept { return base + kBusyFlagsAt + 4 * slot; }
  uint8_t* Record(uint32_t slot) const noexcept {
    return base + layout.recordsAt + slot * layout.recordBytes;
  }
  uint8_t* Data() const noexcept { return base + layout.dataAt; }
  bool Stopped() const noexcept;
  // The channel mutex, waited for at most 500 ms (an abandoned one counts as had).
  bool Lock() noexcept;
  void Unlock() noexcept;
  // Orders this process's accesses of the shared area at every hand-over: before a
  // doorbell is rung or the mutex released, after a doorbell woke or the mutex was
  // had. The hand-over itself may pass through another process, where no C++
  // synchronisation is seen; this keeps the threads of this process ordered.
  void HandOver() noexcept { handovers.fetch_add(1, std::memory_order_acq_rel); }

  std::atomic<int> refs{1};  // the endpoint, and the receive thread while it runs
  std::atomic<uint32_t> handovers{0};
  ChannelLayout layout;
  platform::NamedMutex* mutex = nullptr;
  platform::SharedMemory* area = nullptr;
  uint8_t* base = nullptr;
  platform::NamedEvent* stop = nullptr;      // manual reset, this process only
  platform::NamedEvent* doorbell = nullptr;  // the own slot's, manual reset
  platform::NamedEvent* reply = nullptr;     // auto reset, this process only
  platform::NamedEvent* ended = nullptr;     // set by the receive thread as it ends
  int32_t ownSlot = -1;
  std::unique_ptr<uint8_t[]> input;  // mapping bytes each
  std::unique_ptr<uint8_t[]> output;
  std::atomic<const ChannelCommand*> table{nullptr};
  // The receive thread's handlers connect and reply while the user's threads send:
  // the peer table has a lock of its own.
  std::mutex peerLock;
  std::map<int32_t, ChannelPeer> peers;
};

// Drops one reference; the last one closes every object and frees the core.
void ReleaseCore(CMsgChannel::Core* core) noexcept;

// The receive thread's work for one ring of the doorbell. After a handler it
// touches only the core, never self, so that a thread left behind by Close is safe.
void OnDoorbell(CMsgChannel* self, CMsgChannel::Core* core);
// Answers the requester named in the mailbox (CMsgChannel::Reply).
bool ReplyOn(CMsgChannel::Core* core, uint32_t kind);

}  // namespace vek::log
