// The message-channel endpoint's life: opening the shared area and claiming a slot,
// the channel lock, the peers, the accessors of the area, and closing.
#include "logman/MsgChannel.h"

#include <new>
#include <string>

#include "logman/MsgChannelCore.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessInfo.h"
#include "platform/SharedMemory.h"

namespace vek::log {

using platform::WaitResult;

namespace {

// Counts the receive loops of every endpoint in the process. Open raises it before it starts the
// thread, and the thread lowers it as its very last step.
std::atomic<int> g_liveReceivers{0};

// Runs on the creator's handle while other openers wait: the area is all zeros,
// so only the geometry words need writing.
void InitArea(void* base, uint64_t, void* context) {
  const auto& g = *static_cast<const ChannelGeometry*>(context);
  auto* at = static_cast<uint8_t*>(base);
  StoreWord(at + kSlotCountAt, g.slots);
  StoreWord(at + kCellBytesAt, g.cellBytes);
  StoreWord(at + kPayloadBytesAt, g.payloadBytes);
  StoreWord(at + kMappingBytesAt, g.mappingBytes);
  std::memcpy(at + kNameAt, g.name, sizeof g.name);
}

// The name is not compared: an area is known by the name it was opened under.
bool SameGeometry(const uint8_t* base, const ChannelGeometry& g) {
  // The offsets of the cell, the records and the data area are computed from these numbers. An
  // endpoint that joined with another cell size, for example, would look for the slot records in
  // the wrong place.
  return LoadWord(base + kMappingBytesAt) == g.mappingBytes && LoadWord(base + kSlotCountAt) == g.slots &&
         LoadWord(base + kPayloadBytesAt) == g.payloadBytes && LoadWord(base + kCellBytesAt) == g.cellBytes;
}

// An abandoned wait also hands over ownership, so the caller must release the mutex just as after
// a normal one.
bool Owned(WaitResult r) { return r == WaitResult::kSignalled || r == WaitResult::kAbandoned; }

// Frees the own slot (the channel mutex held): attached count - 1, busy flag 0,
// record zeroed.
void FreeSlot(CMsgChannel::Core* core) {
  const int32_t slot = core->ownSlot;
  // With ownSlot still -1 nothing is touched, so Open's failure path may call this before a slot
  // has been claimed.
  if (slot < 0 || static_cast<uint32_t>(slot) >= core->layout.slots) return;
  const uint32_t attached = LoadWord(core->Word(kAttachedAt));
  // The count is shared with other processes and may already be 0. Subtracting then would wrap it
  // to 4294967295, and FindFreeSlot would take the area for full.
  if (attached > 0) StoreWord(core->Word(kAttachedAt), attached - 1);
  StoreWord(core->Busy(static_cast<uint32_t>(slot)), 0);
  // Zeroing also empties the event name, which makes a later Connect to this slot fail until a new
  // owner writes its own.
  std::memset(core->Record(static_cast<uint32_t>(slot)), 0, core->layout.recordBytes);
  core->ownSlot = -1;
}

// The lowest free slot, or -1 when the attached count says the area is full or no
// busy flag is clear.
int32_t FindFreeSlot(const CMsgChannel::Core* core) {
  // The channel mutex must be held from this search until the busy flag is set, or two processes
  // could pick the same slot.
  if (LoadWord(core->Word(kAttachedAt)) >= core->layout.slots) return -1;
  for (uint32_t n = 0; n < core->layout.slots; ++n) {
    if (LoadWord(core->Busy(n)) == 0) return static_cast<int32_t>(n);
  }
  return -1;
}

// "DB_CE%05d": five digits, enough for every slot below kChannelMaxSlots.
void DoorbellName(uint32_t slot, char (&name)[sizeof(ChannelSlot::eventName)]) {
  static_assert(kChannelMaxSlots <= 100000, "slot numbers have five digits");
  std::memcpy(name, "DB_CE", 5);
  // Fills the digits from the right, padding with zeros: slot 42 puts '2' at index 9, '4' at 8 and
  // '0' at 7 to 5, giving "DB_CE00042". With the NUL that is 11 of the 12 bytes.
  for (int i = 9; i >= 5; --i, slot /= 10) name[i] = static_cast<char>('0' + slot % 10);
  name[10] = '\0';
}

void ClosePeers(CMsgChannel::Core* core) {
  std::lock_guard<std::mutex> hold(core->peerLock);
  for (auto& [slot, peer] : core->peers) platform::named_event_close(peer.event);
  // Emptying the map keeps the core's destructor from closing the same events a second time.
  core->peers.clear();
}

}  // namespace

// Places the busy flags, cell, slot records and data area one after another. With 10 slots, an
// 8-byte cell and a 4-byte payload, a record is 24 bytes; the cell starts 40 bytes after
// kBusyFlagsAt, the records at 48 and the data area at 288. The layout is written only on success.
bool ComputeLayout(const ChannelGeometry& g, ChannelLayout* layout) noexcept {
  if (g.slots == 0 || g.slots > kChannelMaxSlots) return false;
  // Open builds a std::string from this array, so a NUL must be found within its 20 bytes.
  if (g.name[0] == '\0' || std::memchr(g.name, '\0', sizeof g.name) == nullptr) return false;
  // Computed in 64 bits, because a payload size close to 2^32 would wrap in 32 bits and pass the
  // checks below.
  const uint64_t record = static_cast<uint64_t>(g.payloadBytes) + sizeof(ChannelSlot);
  const uint64_t cell_at = kBusyFlagsAt + 4ull * g.slots;
  const uint64_t records_at = cell_at + g.cellBytes;
  const uint64_t data_at = records_at + record * g.slots;
  // Once data_at is known not to exceed the 32-bit mapping size, the narrowing casts below lose
  // nothing. Equality is accepted and leaves a data area of 0 bytes.
  if (record > UINT32_MAX || data_at > g.mappingBytes) return false;
  layout->slots = g.slots;
  layout->recordBytes = static_cast<uint32_t>(record);
  layout->cellAt = static_cast<uint32_t>(cell_at);
  layout->cellBytes = g.cellBytes;
  layout->recordsAt = static_cast<uint32_t>(records_at);
  layout->dataAt = static_cast<uint32_t>(data_at);
  layout->dataBytes = g.mappingBytes - static_cast<uint32_t>(data_at);
  layout->mappingBytes = g.mappingBytes;
  return true;
}

bool CMsgChannel::Core::Stopped() const noexcept {
  return platform::named_event_wait(stop, 0) == WaitResult::kSignalled;
}

bool CMsgChannel::Core::Lock() noexcept {
  if (!Owned(platform::named_mutex_wait(mutex, kChannelLockWaitMs))) return false;
  HandOver();
  return true;
}

void CMsgChannel::Core::Unlock() noexcept {
  HandOver();
  platform::named_mutex_release(mutex);
}

// Runs on whichever thread drops the last reference, which can be a receive thread that outlived
// Close.
CMsgChannel::Core::~Core() {
  for (auto& [slot, peer] : peers) platform::named_event_close(peer.event);
  platform::named_event_close(doorbell);
  platform::named_event_close(reply);
  platform::named_event_close(stop);
  platform::named_event_close(ended);
  platform::shared_memory_close(area);
  platform::named_mutex_close(mutex);
}

void ReleaseCore(CMsgChannel::Core* core) noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes the other holders' writes visible before the delete.
  if (core != nullptr && core->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete core;
}

// These defaults cannot be opened: ComputeLayout rejects the empty name, so SetGeometry has to
// come first.
CMsgChannel::CMsgChannel() : m_geometry{10, 0, 0, 0, {}} {}

CMsgChannel::~CMsgChannel() {
  // Destroying a std::thread that is still joinable terminates the process; Close joins or
  // detaches it first.
  if (m_core.load(std::memory_order_acquire) != nullptr) Close();
}

int CMsgChannel::Open() {
  // A second Open fails here and leaves the running endpoint as it is.
  if (m_core.load(std::memory_order_acquire) != nullptr) return kChannelFailed;
  ChannelLayout layout;
  if (!ComputeLayout(m_geometry, &layout)) return kChannelFailed;
  std::unique_ptr<Core> core(new (std::nothrow) Core);
  if (!core) return kChannelFailed;
  core->layout = layout;
  try {
    core->reply = platform::named_event_create("", false, false, nullptr);
    core->stop = platform::named_event_create("", true, false, nullptr);
    core->ended = platform::named_event_create("", true, false, nullptr);
    if (core->reply == nullptr || core->stop == nullptr || core->ended == nullptr) return kChannelFailed;

    const std::string area_name(m_geometry.name);
    const std::string mutex_name = area_name + "_mutex";
    core->mutex = platform::named_mutex_open(mutex_name);
    if (core->mutex == nullptr) core->mutex = platform::named_mutex_create(mutex_name, nullptr);
    if (core->mutex == nullptr) return kChannelFailed;

    // Whoever finds no live endpoint creates (or resets) the area and writes its
    // geometry before any other process can map it: the area is initialised once.
    bool created = false;
    core->area =
        platform::shared_memory_create(area_name, m_geometry.mappingBytes, &InitArea, &m_geometry, &created);
    if (core->area == nullptr) return kChannelFailed;
    core->base = static_cast<uint8_t*>(platform::shared_memory_address(core->area));
    // Checked before the first write to a joined area, since a different layout would make this
    // endpoint overwrite other data.
    if (!created && !SameGeometry(core->base, m_geometry)) return kChannelFailed;
    const int result = created ? kChannelCreated : kChannelJoined;

    // The mutex is held from the slot search until the endpoint is published, so other processes
    // that take it see the claim whole or not at all.
    if (!core->Lock()) return kChannelFailed;
    // From here on every failure frees the slot and releases the mutex.
    auto fail = [&core]() {
      FreeSlot(core.get());
      core->Unlock();
      return kChannelFailed;
    };
    const int32_t slot = FindFreeSlot(core.get());
    if (slot < 0) return fail();
    // Set before the shared words change, so that FreeSlot can undo the claim if a later step
    // fails.
    core->ownSlot = slot;
    uint8_t* record = core->Record(static_cast<uint32_t>(slot));
    StoreWord(record + offsetof(ChannelSlot, processId), platform::current_process_id());
    StoreWord(core->Word(kAttachedAt), LoadWord(core->Word(kAttachedAt)) + 1);
    StoreWord(core->Busy(static_cast<uint32_t>(slot)), 1);
    // Zero-filled because DoorbellName writes 11 bytes while all 12 are copied into the shared
    // record.
    char name[sizeof(ChannelSlot::eventName)] = {};
    DoorbellName(static_cast<uint32_t>(slot), name);
    std::memcpy(record + offsetof(ChannelSlot, eventName), name, sizeof name);

    core->doorbell = platform::named_event_create(name, true, false, nullptr);
    if (core->doorbell == nullptr) return fail();
    // Another process may still hold the doorbell of a former owner of the slot,
    // rung or not: a new owner starts with it quiet.
    platform::named_event_reset(core->doorbell);

    // Each buffer is as large as the whole mapping, so a copy of the entire data area fits. The
    // trailing parentheses zero the bytes.
    core->input.reset(new (std::nothrow) uint8_t[m_geometry.mappingBytes]());
    core->output.reset(new (std::nothrow) uint8_t[m_geometry.mappingBytes]());
    if (!core->input || !core->output) return fail();

    Core* live = core.get();
    // The reference belongs to the receive thread and is counted before it starts, because
    // ReceiveLoop gives it back when it ends.
    live->refs.fetch_add(1, std::memory_order_relaxed);
    g_liveReceivers.fetch_add(1, std::memory_order_relaxed);
    try {
      m_thread = std::thread(&CMsgChannel::ReceiveLoop, this, live);
    } catch (...) {
      // No thread was started, so nothing else will undo the two counts.
      live->refs.fetch_sub(1, std::memory_order_relaxed);
      g_liveReceivers.fetch_sub(1, std::memory_order_relaxed);
      return fail();
    }
    m_ownSlot = slot;
    m_cursor.store(0, std::memory_order_relaxed);
    m_dataLength.store(0, std::memory_order_relaxed);
    // Hands the core from the unique_ptr to the endpoint, which counts as open from here on. The
    // smart pointer is empty afterwards, hence the use of live below.
    m_core.store(core.release(), std::memory_order_release);
    live->Unlock();
    return result;
  } catch (...) {
    return kChannelFailed;
  }
}

int CMsgChannel::Close() {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return 2;
  // Closing goes on without the mutex, but the result is kept: only a holder may change the slot's
  // shared words.
  const bool locked = core->Lock();
  // The receive thread waits only on its doorbell and looks at the stop event first
  // whenever it wakes, so setting both always ends its wait.
  platform::named_event_set(core->stop);
  platform::named_event_set(core->doorbell);
  if (m_thread.joinable()) {
    // A thread cannot join itself, so this case is told apart before any wait.
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();  // closed by one of its own handlers: it ends when that returns
    } else if (platform::named_event_wait(core->ended, kChannelJoinWaitMs) == WaitResult::kSignalled) {
      // The thread signals ended shortly before it returns, so this join has only its last few
      // steps to wait for.
      m_thread.join();
    } else {
      m_thread.detach();  // still inside a handler: it keeps its reference to the core
    }
  }
  platform::named_event_reset(core->doorbell);
  // From here on the other methods find the endpoint closed, before its slot and peers are taken
  // apart.
  m_core.store(nullptr, std::memory_order_release);
  if (locked) FreeSlot(core);
  // Done here and not left to the destructor, since a detached receive thread may keep the core
  // alive for longer.
  ClosePeers(core);
  if (locked) core->Unlock();
  m_ownSlot = -1;
  m_cursor.store(0, std::memory_order_relaxed);
  m_dataLength.store(0, std::memory_order_relaxed);
  // Frees the core if the receive thread has already dropped its reference; otherwise that thread
  // frees it when it ends.
  ReleaseCore(core);
  return 2;
}

int CMsgChannel::LiveReceiveThreads() noexcept { return g_liveReceivers.load(std::memory_order_acquire); }

void CMsgChannel::ReceiveLoop(CMsgChannel* self, Core* core) {
  for (;;) {
    if (core->Stopped()) break;
    // Any other wait result leads back to the stop test instead of being handled as a ring.
    if (platform::named_event_wait(core->doorbell, platform::kWaitInfinite) != WaitResult::kSignalled)
      continue;
    if (core->Stopped()) break;
    // Reset before the request is handled: a ring that arrives during the handler then stays set
    // and wakes the loop again, whereas a later reset would lose it.
    platform::named_event_reset(core->doorbell);
    core->HandOver();
    OnDoorbell(self, core);
  }
  // Set while the thread still holds its reference, because the event belongs to the core. After
  // ReleaseCore the core may be gone, so only the global counter is touched.
  platform::named_event_set(core->ended);
  ReleaseCore(core);
  g_liveReceivers.fetch_sub(1, std::memory_order_release);
}

bool CMsgChannel::Lock() {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr && core->Lock();
}

void CMsgChannel::Unlock() {
  if (Core* core = m_core.load(std::memory_order_acquire)) core->Unlock();
}

void CMsgChannel::SetCommandTable(const ChannelCommand* rows) noexcept {
  // The table pointer lives in the core, so a call before Open has no effect and the rows must be
  // set again after each Open.
  if (Core* core = m_core.load(std::memory_order_acquire)) core->table.store(rows, std::memory_order_release);
}

bool CMsgChannel::Connect(int32_t slot) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr || slot < 0 || static_cast<uint32_t>(slot) >= core->layout.slots) return false;
  std::lock_guard<std::mutex> hold(core->peerLock);
  if (core->peers.count(slot) != 0) return true;
  // The name comes from another process: it must end within its 12 bytes.
  char name[sizeof(ChannelSlot::eventName)];
  // The check and the open both use this private copy, because the shared bytes could change
  // between the two.
  std::memcpy(name, core->Record(static_cast<uint32_t>(slot)) + offsetof(ChannelSlot, eventName),
              sizeof name);
  if (name[0] == '\0' || std::memchr(name, '\0', sizeof name) == nullptr) return false;
  platform::NamedEvent* event = platform::named_event_open(name);
  if (event == nullptr) return false;
  try {
    core->peers.emplace(slot, ChannelPeer{name, slot, event});
  } catch (...) {
    // The map did not take the event over, so it is closed here.
    platform::named_event_close(event);
    return false;
  }
  return true;
}

bool CMsgChannel::Disconnect(int32_t slot) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  std::lock_guard<std::mutex> hold(core->peerLock);
  auto it = core->peers.find(slot);
  if (it == core->peers.end()) return false;
  platform::named_event_close(it->second.event);
  core->peers.erase(it);
  return true;
}

bool CMsgChannel::IsConnected(int32_t slot) const {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  std::lock_guard<std::mutex> hold(core->peerLock);
  return core->peers.count(slot) != 0;
}

std::vector<int32_t> CMsgChannel::PeerSlots() {
  std::vector<int32_t> slots;
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return slots;
  std::lock_guard<std::mutex> hold(core->peerLock);
  // The result is a snapshot: peers may come and go as soon as the lock is released.
  for (const auto& entry : core->peers) slots.push_back(entry.first);
  return slots;
}

uint32_t CMsgChannel::SlotBusy(int32_t slot) const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr || slot < 0 || static_cast<uint32_t>(slot) >= core->layout.slots) return 0;
  return LoadWord(core->Busy(static_cast<uint32_t>(slot)));
}

ChannelSlot* CMsgChannel::SlotRecord(int32_t slot) const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr || slot < 0 || static_cast<uint32_t>(slot) >= core->layout.slots) return nullptr;
  // The pointer leads straight into the shared area and is valid only as long as the core keeps
  // that area mapped.
  return reinterpret_cast<ChannelSlot*>(core->Record(static_cast<uint32_t>(slot)));
}

void* CMsgChannel::SlotPayload(int32_t slot) const noexcept {
  auto* record = reinterpret_cast<uint8_t*>(SlotRecord(slot));
  return record != nullptr ? record + sizeof(ChannelSlot) : nullptr;
}

void* CMsgChannel::Cell() const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  // With a cell size of 0, cellAt equals recordsAt, and the address would be that of the first
  // slot record.
  if (core == nullptr || core->layout.cellBytes == 0) return nullptr;
  return core->Word(core->layout.cellAt);
}

ChannelMailbox* CMsgChannel::Mailbox() const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr ? core->Mailbox() : nullptr;
}

uint32_t CMsgChannel::AttachedCount() const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr ? LoadWord(core->Word(kAttachedAt)) : 0;
}

uint32_t CMsgChannel::AreaDataLength() const noexcept {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr ? LoadWord(core->Word(kDataLengthAt)) : 0;
}

}  // namespace vek::log
