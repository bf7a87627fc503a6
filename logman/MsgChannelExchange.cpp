// One exchange of the message channel: the requester's request and wait, and the
// target's receive thread that looks the command up, runs its handler and replies.
#include <cstring>
#include <iterator>

#include "logman/MsgChannel.h"
#include "logman/MsgChannelCore.h"
#include "platform/Clock.h"
#include "platform/NamedEvent.h"

namespace vek::log {

using platform::WaitResult;

namespace {

ChannelMailbox LoadMailbox(const ChannelMailbox* box) {
  uint32_t words[sizeof(ChannelMailbox) / sizeof(uint32_t)];
  const auto* at = reinterpret_cast<const uint8_t*>(box);
  for (size_t i = 0; i < std::size(words); ++i) words[i] = LoadWord(at + i * sizeof(uint32_t));
  ChannelMailbox copy;
  std::memcpy(&copy, words, sizeof copy);
  return copy;
}

// Copies a command's input from the data area into the input buffer as the row's
// size says; null when the row takes none. The input buffer holds the mapping
// bytes, more than the data area, so a text is always terminated there.
void* CopyIn(CMsgChannel::Core* core, int32_t size) {
  const uint8_t* data = core->Data();
  const uint32_t room = core->layout.dataBytes;
  uint8_t* in = core->input.get();
  if (size > 0) {
    std::memcpy(in, data, static_cast<uint32_t>(size) < room ? static_cast<uint32_t>(size) : room);
  } else if (size == kChannelWholeArea) {
    std::memcpy(in, data, room);
  } else if (size == kChannelText) {
    const size_t length = strnlen(reinterpret_cast<const char*>(data), room);
    std::memcpy(in, data, length);
    in[length] = 0;
  } else {
    return nullptr;
  }
  return in;
}

// Copies a handler's output to the start of the data area, never beyond it: a
// text that does not fit is cut and stays NUL-terminated.
void CopyOut(CMsgChannel::Core* core, int32_t size) {
  uint8_t* data = core->Data();
  const uint32_t room = core->layout.dataBytes;
  const uint8_t* out = core->output.get();
  if (size > 0) {
    std::memcpy(data, out, static_cast<uint32_t>(size) < room ? static_cast<uint32_t>(size) : room);
  } else if (size == kChannelWholeArea) {
    std::memcpy(data, out, room);
  } else if (size == kChannelText && room > 0) {
    size_t length = strnlen(reinterpret_cast<const char*>(out), core->layout.mappingBytes);
    if (length >= room) length = room - 1;
    std::memcpy(data, out, length);
    data[length] = 0;
  }
}

// The handler's verdict as a mailbox result.
uint32_t Invoke(const ChannelCommand& row, ChannelMailbox* box, CMsgChannel* self, void* in, void* out) {
  if (row.handler == nullptr) return kChannelHandlerFailed;
  try {
    return row.handler(box, self, in, out) != 0 ? kChannelOk : kChannelHandlerFailed;
  } catch (...) {
    return kChannelHandlerThrew;
  }
}

void RunCommand(CMsgChannel* self, CMsgChannel::Core* core, const ChannelCommand& row) {
  ChannelMailbox* box = core->Mailbox();
  if (row.completion != nullptr) {
    // Two-phase commands are not supported: refused without running anything.
    StoreWord(&box->result, kChannelHandlerFailed);
    ReplyOn(core, LoadWord(&box->mode) == kChannelAckFirst ? kChannelAck : kChannelReply);
    return;
  }
  StoreWord(&box->result, kChannelOk);
  void* in = row.inputSize != 0 ? CopyIn(core, row.inputSize) : nullptr;
  void* out = row.outputSize != 0 ? core->output.get() : nullptr;
  if (LoadWord(&box->mode) == kChannelAckFirst) {
    // The input and the mailbox are copied before the acknowledgement: the requester
    // goes on at once and may reuse both.
    ChannelMailbox copy = LoadMailbox(box);
    ReplyOn(core, kChannelAck);
    copy.result = Invoke(row, &copy, self, in, out);
    return;
  }
  const uint32_t sequence = LoadWord(&box->sequence);
  const uint32_t result = Invoke(row, box, self, in, out);
  if (core->Stopped()) return;  // Close gave up on this thread meanwhile
  // A requester that ran into its time-out has let the mailbox and the data area go
  // to the next exchange: its result, output and answer would land in that one.
  if (LoadWord(&box->sequence) != sequence || LoadWord(&box->state) != kChannelRequest) return;
  if (result != kChannelOk) StoreWord(&box->result, result);
  CopyOut(core, row.outputSize);
  ReplyOn(core, kChannelReply);
}

}  // namespace

void OnDoorbell(CMsgChannel* self, CMsgChannel::Core* core) {
  ChannelMailbox* box = core->Mailbox();
  if (LoadWord(&box->target) != static_cast<uint32_t>(core->ownSlot)) {
    StoreWord(&box->result, kChannelWrongSlot);
    return;
  }
  const uint32_t state = LoadWord(&box->state);
  if (state == kChannelReplied) {
    const uint32_t mode = LoadWord(&box->mode);
    if (mode == kChannelWaitReply || (mode == kChannelAckFirst && LoadWord(&box->replyKind) == kChannelAck)) {
      platform::named_event_set(core->reply);
    }
    return;
  }
  if (state != kChannelRequest) return;
  const ChannelCommand* row = core->table.load(std::memory_order_acquire);
  if (row == nullptr) return;
  const uint32_t command = LoadWord(&box->command);
  for (; row->id != -1; ++row) {
    if (static_cast<uint32_t>(row->id) == command) {
      RunCommand(self, core, *row);
      return;
    }
  }
  // No row: nothing is sent, the requester runs into its time-out.
}

bool ReplyOn(CMsgChannel::Core* core, uint32_t kind) {
  ChannelMailbox* box = core->Mailbox();
  const uint32_t requester = LoadWord(&box->source);
  if (requester >= core->layout.slots) return false;
  std::lock_guard<std::mutex> hold(core->peerLock);
  auto it = core->peers.find(static_cast<int32_t>(requester));
  if (it == core->peers.end()) return false;
  StoreWord(&box->source, LoadWord(&box->target));
  StoreWord(&box->target, requester);
  StoreWord(&box->replyKind, kind);
  StoreWord(&box->state, kChannelReplied);
  core->HandOver();
  platform::named_event_set(it->second.event);
  return true;
}

bool CMsgChannel::Reply(uint32_t kind) {
  Core* core = m_core.load(std::memory_order_acquire);
  return core != nullptr && ReplyOn(core, kind);
}

bool CMsgChannel::BeginRequest(uint32_t command, uint32_t target) {
  return BeginRequestFrom(command, static_cast<uint32_t>(m_ownSlot), target);
}

bool CMsgChannel::BeginRequestFrom(uint32_t command, uint32_t source, uint32_t target) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  ChannelMailbox* box = core->Mailbox();
  StoreWord(&box->command, command);
  StoreWord(&box->source, source);
  StoreWord(&box->target, target);
  StoreWord(&box->state, kChannelRequest);
  const uint32_t sequence = LoadWord(&box->sequence) + 1;
  StoreWord(&box->sequence, sequence);
  m_ownSequence = sequence;
  return sequence != 0xFFFFFFFFu;
}

bool CMsgChannel::SendAndWait(uint32_t timeout_ms) {
  return SendWith(kChannelWaitReply, kChannelReply, timeout_ms);
}

bool CMsgChannel::SendAndWaitAck(uint32_t timeout_ms) {
  return SendWith(kChannelAckFirst, kChannelAck, timeout_ms);
}

bool CMsgChannel::SendWith(uint32_t mode, uint32_t expected_kind, uint32_t timeout_ms) {
  Core* core = m_core.load(std::memory_order_acquire);
  if (core == nullptr) return false;
  ChannelMailbox* box = core->Mailbox();
  StoreWord(&box->mode, mode);
  const uint32_t target = LoadWord(&box->target);
  if (target >= core->layout.slots) return false;
  if (LoadWord(core->Record(target) + offsetof(ChannelSlot, completionMark)) == 1) return false;
  {
    std::lock_guard<std::mutex> hold(core->peerLock);
    auto it = core->peers.find(static_cast<int32_t>(target));
    if (it == core->peers.end()) return false;
    core->HandOver();
    platform::named_event_set(it->second.event);
  }
  const uint64_t deadline = platform::monotonic_ns() + static_cast<uint64_t>(timeout_ms) * 1000000ull;
  for (;;) {
    const uint64_t now = platform::monotonic_ns();
    const uint32_t left = now >= deadline ? 0 : static_cast<uint32_t>((deadline - now + 999999) / 1000000);
    const WaitResult got = platform::named_event_wait(core->reply, left);
    platform::named_event_reset(core->reply);
    if (got != WaitResult::kSignalled) return false;
    // A late answer to an earlier exchange may have set the reply event: only a
    // mailbox that shows this request answered by its target ends the wait. The
    // sequence alone cannot tell, since this request wrote it.
    if (LoadWord(&box->state) == kChannelReplied && LoadWord(&box->sequence) == m_ownSequence &&
        LoadWord(&box->source) == target) {
      return LoadWord(&box->result) == kChannelOk && LoadWord(&box->replyKind) == expected_kind;
    }
    if (left == 0) return false;
  }
}

}  // namespace vek::log
