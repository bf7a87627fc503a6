// The command table of the channel tests, shared by the test programs and their
// helper process. Every handler but kNoConnect first makes the requester a peer,
// so that it can be answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "logman/MsgChannel.h"
#include "platform/NamedEvent.h"

namespace chantest {

using vek::log::ChannelCommand;
using vek::log::ChannelMailbox;
using vek::log::CMsgChannel;

enum : int32_t {
  kEcho = 1,       // text in; "<own slot>:<text>" out
  kAdd = 2,        // two 32-bit numbers in; their sum out
  kFail = 3,       // writes 0xABCD to the output, then fails
  kThrow = 4,      // writes 0x1234 to the output, then throws
  kProbe = 5,      // text in; the first 16 bytes of the input buffer out
  kNoConnect = 6,  // answers nobody: the requester is never made a peer
  kBlock = 7,      // waits for Release() before it returns; "late" out
  kLongText = 8,   // fills the output buffer with 'x' and no NUL
  kRecords = 9,    // writes two records {4: own slot}, {5: "abcd"}
  kTwoPhase = 10,  // a row with a completion handler
  kHold = 11,      // waits for Release(), then notes its mailbox and input (Held())
};

inline vek::platform::NamedEvent*& BlockEvent() {
  static vek::platform::NamedEvent* e = vek::platform::named_event_create("", true, false, nullptr);
  return e;
}
inline std::atomic<int>& BlockEntered() {
  static std::atomic<int> n{0};
  return n;
}
inline void Release() { vek::platform::named_event_set(BlockEvent()); }
// Makes kBlock block again, for the next test that uses it.
inline void Rearm() {
  vek::platform::named_event_reset(BlockEvent());
  BlockEntered() = 0;
}

// What the last kHold handler saw once released: its command, its requester and
// the first input word; done counts the handlers that got that far.
struct HeldView {
  std::atomic<uint32_t> command{0}, source{0}, input{0};
  std::atomic<int> done{0};
};
inline HeldView& Held() {
  static HeldView view;
  return view;
}

inline void Greet(ChannelMailbox* box, CMsgChannel* endpoint) {
  endpoint->Connect(static_cast<int32_t>(box->source));
}

inline int Echo(ChannelMailbox* box, CMsgChannel* endpoint, void* in, void* out) {
  Greet(box, endpoint);
  std::snprintf(static_cast<char*>(out), endpoint->Geometry().mappingBytes, "%d:%s", endpoint->OwnSlot(),
                static_cast<const char*>(in));
  return 1;
}
inline int Add(ChannelMailbox* box, CMsgChannel* endpoint, void* in, void* out) {
  Greet(box, endpoint);
  uint32_t v[2];
  std::memcpy(v, in, sizeof v);
  const uint32_t sum = v[0] + v[1];
  std::memcpy(out, &sum, sizeof sum);
  return 1;
}
inline int Fail(ChannelMailbox* box, CMsgChannel* endpoint, void*, void* out) {
  Greet(box, endpoint);
  const uint32_t mark = 0xABCD;
  std::memcpy(out, &mark, sizeof mark);
  return 0;
}
inline int Throw(ChannelMailbox* box, CMsgChannel* endpoint, void*, void* out) {
  Greet(box, endpoint);
  const uint32_t mark = 0x1234;
  std::memcpy(out, &mark, sizeof mark);
  throw std::runtime_error("handler failure");
}
inline int Probe(ChannelMailbox* box, CMsgChannel* endpoint, void* in, void* out) {
  Greet(box, endpoint);
  std::memcpy(out, in, 16);
  return 1;
}
inline int NoConnect(ChannelMailbox*, CMsgChannel*, void*, void*) { return 1; }
inline int Block(ChannelMailbox* box, CMsgChannel* endpoint, void*, void* out) {
  Greet(box, endpoint);
  ++BlockEntered();
  vek::platform::named_event_wait(BlockEvent(), vek::platform::kWaitInfinite);
  std::strcpy(static_cast<char*>(out), "late");
  return 1;
}
inline int LongText(ChannelMailbox* box, CMsgChannel* endpoint, void*, void* out) {
  Greet(box, endpoint);
  std::memset(out, 'x', endpoint->Geometry().mappingBytes);
  return 1;
}
inline int Records(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
  Greet(box, endpoint);
  const int32_t slot = endpoint->OwnSlot();
  endpoint->BeginData();
  endpoint->WriteRecord(&slot, sizeof slot);
  endpoint->WriteRecord("abcd", 5);
  endpoint->EndData();
  return 1;
}
inline int Hold(ChannelMailbox* box, CMsgChannel*, void* in, void*) {
  ++BlockEntered();
  vek::platform::named_event_wait(BlockEvent(), vek::platform::kWaitInfinite);
  uint32_t word = 0;
  std::memcpy(&word, in, sizeof word);
  Held().command = box->command;
  Held().source = box->source;
  Held().input = word;
  ++Held().done;
  return 1;
}
inline int Complete(ChannelMailbox*, CMsgChannel*) { return 1; }

inline const ChannelCommand kTable[] = {
    {kEcho, -2, -2, &Echo, nullptr},     {kAdd, 8, 4, &Add, nullptr},
    {kFail, 0, 4, &Fail, nullptr},       {kThrow, 0, 4, &Throw, nullptr},
    {kProbe, -2, 16, &Probe, nullptr},   {kNoConnect, 0, 0, &NoConnect, nullptr},
    {kBlock, 0, -2, &Block, nullptr},    {kLongText, 0, -2, &LongText, nullptr},
    {kRecords, 0, 0, &Records, nullptr}, {kTwoPhase, 0, 4, &Echo, &Complete},
    {kHold, 4, 0, &Hold, nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

// The shared log-file service's geometry.
inline vek::log::ChannelGeometry LogGeometry() {
  vek::log::ChannelGeometry g{20, 4, 12, 12288, {}};
  std::strcpy(g.name, "LogMapFile");
  return g;
}

}  // namespace chantest
