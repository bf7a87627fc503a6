// Endpoint of the cross-process message channel: a fixed number of processes on one
// machine send each other small commands through one block of named shared memory.
// Each endpoint claims a slot in the area, owns a named doorbell event through which
// the others wake it, and runs one receive thread that carries out the commands sent
// to it through its command table. A sender holds the channel's named mutex for the
// whole exchange: it writes the command into the one shared mailbox and its input
// into the shared data area, rings the target's doorbell and waits for the reply.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vek::platform {
struct NamedEvent;
}

namespace vek::log {

class CMsgChannel;

// Shape of the shared area, set before the endpoint opens; every endpoint of one
// area must use the same numbers.
struct ChannelGeometry {
  uint32_t slots;         // S, from 1 to kChannelMaxSlots
  uint32_t cellBytes;     // C: a shared cell at the user's disposal, may be 0
  uint32_t payloadBytes;  // P: the user's part of every slot record
  uint32_t mappingBytes;  // size of the whole area
  char name[20];          // the area's name, NUL-terminated, not empty
};

// The mailbox: the eight words at the start of the area.
struct ChannelMailbox {
  uint32_t command;    // id of a command table row
  uint32_t replyKind;  // kChannelReply or kChannelAck
  uint32_t sequence;   // bumped by every request, wrapping at 2^32
  uint32_t state;      // kChannelIdle, kChannelRequest, kChannelReplied
  uint32_t mode;       // kChannelWaitReply, kChannelAckFirst
  uint32_t source;     // in a request the requester; after a reply the replier
  uint32_t target;     // in a request the target; after a reply the requester
  uint32_t result;     // kChannelOk, kChannelWrongSlot, kChannelHandlerFailed, kChannelHandlerThrew
};
static_assert(sizeof(ChannelMailbox) == 32, "the mailbox is eight 32-bit words");

// Head of a slot record; the user's payload of P bytes follows it.
struct ChannelSlot {
  char eventName[12];       // "DB_CE%05d" with the slot number
  uint32_t processId;       // the owner's process id (informative only)
  uint32_t completionMark;  // 1 while the owner completes a two-phase command
};
static_assert(sizeof(ChannelSlot) == 20, "a slot record's head is 20 bytes");

// Runs on the target's receive thread with the mailbox (the shared words in mode
// kChannelWaitReply, a copy in mode kChannelAckFirst), the endpoint, and the input
// and output buffers the row asks for (null otherwise). Non-zero is success.
using ChannelHandler = int (*)(ChannelMailbox* mailbox, CMsgChannel* endpoint, void* input, void* output);
using ChannelCompletion = int (*)(ChannelMailbox* mailbox, CMsgChannel* endpoint);

// Sizes of a row's input and output: 0 none, n > 0 n bytes, or one of these.
inline constexpr int32_t kChannelWholeArea = -1;  // the whole data area
inline constexpr int32_t kChannelText = -2;       // NUL-terminated text, NUL included

// One row of a command table; a table ends with a row whose id is -1.
struct ChannelCommand {
  int32_t id;
  int32_t inputSize;   // copied from the data area into the input buffer before the handler
  int32_t outputSize;  // copied from the output buffer to the data area after it (mode 1)
  ChannelHandler handler;
  // Two-phase commands are not supported: a row with a completion handler is
  // refused with kChannelHandlerFailed and its handler does not run.
  ChannelCompletion completion;
};

struct ChannelPeer {
  std::string eventName;
  int32_t slot;
  platform::NamedEvent* event;
};

// Results of Open.
inline constexpr int kChannelCreated = 0;  // opened, and this endpoint created the area
inline constexpr int kChannelJoined = 2;   // opened an existing area
inline constexpr int kChannelFailed = 3;
// Mailbox values.
inline constexpr uint32_t kChannelReply = 1, kChannelAck = 3;
inline constexpr uint32_t kChannelIdle = 0, kChannelRequest = 1, kChannelReplied = 2;
inline constexpr uint32_t kChannelWaitReply = 1, kChannelAckFirst = 2;
inline constexpr uint32_t kChannelOk = 0, kChannelWrongSlot = 1, kChannelHandlerFailed = 2,
                          kChannelHandlerThrew = 3;
// More slots would give two slots one doorbell name.
inline constexpr uint32_t kChannelMaxSlots = 100000;
// How long Lock waits for the channel mutex, and Close for the receive thread.
inline constexpr uint32_t kChannelLockWaitMs = 500;
inline constexpr uint32_t kChannelJoinWaitMs = 1000;

// Calling order: construct, SetGeometry, Open, SetCommandTable, exchanges, Close.
// One exchange: Lock; Connect to the target unless it is a peer; BeginRequest; the
// input (PutData, or BeginData, WriteRecord..., EndData); SendAndWait or
// SendAndWaitAck; GetData; Unlock (a CChannelLock guard unlocks on every exit).
// Every operation of a closed endpoint fails without touching shared memory.
//
// Everything read from the shared area comes from other processes: slot numbers,
// lengths and names found there are bounds-checked before use, never trusted.
class CMsgChannel {
 public:
  CMsgChannel();
  // Closes the endpoint when it is still open, so that no receive thread outlives it.
  ~CMsgChannel();
  CMsgChannel(const CMsgChannel&) = delete;
  CMsgChannel& operator=(const CMsgChannel&) = delete;

  // The geometry used by the next Open. The constructor sets 10 slots, no cell, no
  // payload, 0 mapping bytes and an empty name.
  void SetGeometry(const ChannelGeometry& geometry) noexcept { m_geometry = geometry; }
  const ChannelGeometry& Geometry() const noexcept { return m_geometry; }

  // Opens the area (creating it, its mutex "<name>_mutex" and its layout when no
  // live endpoint has it), claims the lowest free slot, creates the slot's doorbell
  // and starts the receive thread. kChannelCreated or kChannelJoined; kChannelFailed
  // when the geometry is invalid or differs from the area's, no slot is free, the
  // mutex is not had within 500 ms, or a system object cannot be made.
  int Open();
  // Stops the receive thread (waiting at most 1000 ms), frees the slot when the
  // mutex is had within 500 ms (else the slot stays taken), closes the peers and
  // every object. Always returns 2.
  //
  // Windows terminates a receive thread that does not end in time; a thread cannot
  // be ended safely on Linux. The thread always notices the stop at its wait, so
  // this happens only while a handler runs: the thread is then left to finish that
  // handler alone, keeping the mapping and the buffers the handler was given alive,
  // and ends without touching the channel again. The handler must not use the
  // endpoint after Close.
  int Close();

  // Takes the channel mutex, at once for a thread that holds it already (holds are
  // counted per thread), else waiting at most 500 ms. An abandoned mutex counts as
  // had. False on a time-out or a closed endpoint.
  bool Lock();
  // Drops one hold of the calling thread; does nothing without one.
  void Unlock();

  // The rows the receive thread uses from now on (null: every request goes
  // unanswered). The table must outlive the endpoint's use of it.
  void SetCommandTable(const ChannelCommand* rows) noexcept;

  // Writes a request for command to target into the mailbox (the lock held):
  // source := own slot, state := request, sequence + 1. False when the new sequence
  // is 0xFFFFFFFF: the caller sends nothing, and the next request carries 0.
  bool BeginRequest(uint32_t command, uint32_t target);
  // The same with an explicit source slot.
  bool BeginRequestFrom(uint32_t command, uint32_t source, uint32_t target);

  // Copies n bytes to (from) the start of the data area, at most the area's size.
  // n = -1: NUL-terminated text with its NUL; text that does not fit is cut, still
  // NUL-terminated, and GetData then copies at most the data area's size, so its
  // buffer must hold that many bytes. True on an open endpoint.
  bool PutData(const void* bytes, int32_t n);
  bool GetData(void* buffer, int32_t n);
  // Copies n bytes of text and a NUL to the start of the data area, the text cut
  // to the data area's size minus one. False on a closed endpoint.
  bool PutText(const char* text, size_t n);
  // Bytes of the data area (0 while closed).
  uint32_t DataAreaBytes() const noexcept;

  // Sequential records {32-bit length; bytes} from the start of the data area.
  // BeginData: cursor := 0, data length := the area's (at most the data area size).
  bool BeginData();
  // Writes one record; n or 0 (n = 0, or the record does not fit: nothing written,
  // the cursor stays where it was).
  uint32_t WriteRecord(const void* bytes, uint32_t n);
  // Writes one text record {n + 1; the n bytes; NUL}; n + 1, or 0 with nothing
  // written when it does not fit.
  uint32_t WriteTextRecord(const char* text, size_t n);
  // Publishes the records: the data length and the area's data length := cursor.
  bool EndData();
  // Reading counterparts: n bytes at the cursor, cut to the data length; one record
  // into a buffer of capacity bytes (0 and the cursor back when the record is
  // incomplete or longer than capacity); moving the cursor to a position below the
  // data area size and not beyond the data length.
  uint32_t ReadData(void* buffer, uint32_t n);
  uint32_t ReadRecord(void* buffer, uint32_t capacity);
  bool SetCursor(uint32_t position);
  uint32_t Cursor() const noexcept { return m_cursor.load(std::memory_order_relaxed); }
  bool AtDataEnd() const noexcept;

  // Rings the target's doorbell and waits at most timeout_ms for its reply (SendAndWait,
  // mode 1) or acknowledgement (SendAndWaitAck, mode 2), the lock held. True only when
  // the reply carries the own sequence, result 0 and the expected kind. False at once
  // for a target outside the slots, one that completes a two-phase command, or one
  // that is not a peer.
  bool SendAndWait(uint32_t timeout_ms);
  bool SendAndWaitAck(uint32_t timeout_ms);
  // On the receive thread: answers the requester named in the mailbox with kind
  // (kChannelReply or kChannelAck). False, mailbox unchanged, when it is not a peer.
  bool Reply(uint32_t kind);

  // Opens the doorbell named in slot's record and keeps it as a peer (true when it
  // is one already). Disconnect closes it. Safe on the receive thread and on others.
  bool Connect(int32_t slot);
  bool Disconnect(int32_t slot);
  bool IsConnected(int32_t slot) const;
  std::vector<int32_t> PeerSlots();

  // The slot's busy flag (0 for a slot outside 0..S-1), its record and payload (null
  // outside), the cell (null when C is 0).
  uint32_t SlotBusy(int32_t slot) const noexcept;
  ChannelSlot* SlotRecord(int32_t slot) const noexcept;
  void* SlotPayload(int32_t slot) const noexcept;
  void* Cell() const noexcept;
  ChannelMailbox* Mailbox() const noexcept;
  uint32_t AttachedCount() const noexcept;
  // The area's data length (offset 76), as another process left it.
  uint32_t AreaDataLength() const noexcept;
  // The endpoint's data length, and its slot (-1 while closed).
  uint32_t DataLength() const noexcept { return m_dataLength.load(std::memory_order_relaxed); }
  int32_t OwnSlot() const noexcept { return m_ownSlot; }

  // Receive threads of this process that are still running, also those left to
  // finish a handler after Close.
  static int LiveReceiveThreads() noexcept;

  // What an open endpoint holds; shared with its receive thread (MsgChannelCore.h).
  struct Core;

 private:
  bool SendWith(uint32_t mode, uint32_t expected_kind, uint32_t timeout_ms);
  uint32_t WriteRaw(const void* bytes, uint32_t n);
  static void ReceiveLoop(CMsgChannel* self, Core* core);

  int32_t m_ownSlot = -1;
  uint32_t m_ownSequence = 0;
  ChannelGeometry m_geometry;
  std::atomic<Core*> m_core{nullptr};  // null while closed
  std::thread m_thread;
  std::atomic<uint32_t> m_cursor{0};
  std::atomic<uint32_t> m_dataLength{0};
};

// Holds the channel mutex for a scope, also when the scope is left by an exception.
class CChannelLock {
 public:
  explicit CChannelLock(CMsgChannel& channel) : m_channel(channel), m_held(channel.Lock()) {}
  ~CChannelLock() {
    if (m_held) m_channel.Unlock();
  }
  CChannelLock(const CChannelLock&) = delete;
  CChannelLock& operator=(const CChannelLock&) = delete;
  bool Held() const noexcept { return m_held; }

 private:
  CMsgChannel& m_channel;
  bool m_held;
};

}  // namespace vek::log
