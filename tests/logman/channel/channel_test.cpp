// The message channel within one process: the area's layout and geometry check,
// slot claiming up to the slot count, exchanges in both modes with every handler
// outcome, the data area's copies and records, the sequence wrap, malformed shared
// contents, and closing while a handler does not return.
#include <chrono>
#include <cstring>
#include <thread>

#include "ChannelFixture.h"
#include "logman/MsgChannelCore.h"

using namespace vek::log;
using namespace chantest;
using Clock = std::chrono::steady_clock;

namespace {

class ChannelTest : public ChannelFixture {};

TEST(ChannelLayoutTest, LogServiceGeometry) {
  ChannelLayout l;
  ASSERT_TRUE(ComputeLayout(LogGeometry(), &l));
  EXPECT_EQ(160u, l.cellAt);
  EXPECT_EQ(164u, l.recordsAt);
  EXPECT_EQ(32u, l.recordBytes);
  EXPECT_EQ(804u, l.dataAt);
  EXPECT_EQ(11484u, l.dataBytes);

  struct Case {
    int line;
    ChannelGeometry g;
  };
  const Case kRefused[] = {
      {__LINE__, {0, 0, 0, 4096, "x"}},
      {__LINE__, {kChannelMaxSlots + 1, 0, 0, 0xFFFFFFFF, "x"}},
      {__LINE__, {10, 0, 0, 4096, ""}},
      {__LINE__, {20, 4, 12, 803, "x"}},
      {__LINE__, {2, 0xFFFFFFF0u, 0, 0xFFFFFFFF, "x"}},
      {__LINE__, {3, 0, 0xFFFFFFF0u, 0xFFFFFFFF, "x"}},
  };
  for (const Case& c : kRefused) EXPECT_FALSE(ComputeLayout(c.g, &l)) << "line " << c.line;
  ChannelGeometry unterminated{1, 0, 0, 4096, {}};
  std::memset(unterminated.name, 'n', sizeof unterminated.name);
  EXPECT_FALSE(ComputeLayout(unterminated, &l));
  // A layout that fills the mapping exactly leaves an empty data area.
  EXPECT_TRUE(ComputeLayout({20, 4, 12, 804, "x"}, &l));
  EXPECT_EQ(0u, l.dataBytes);
}

TEST_F(ChannelTest, FirstEndpointCreatesTheAreaOthersJoin) {
  int result = -1;
  CMsgChannel* a = Endpoint(&result);
  EXPECT_EQ(kChannelCreated, result);
  EXPECT_EQ(0, a->OwnSlot());
  CMsgChannel* b = Endpoint(&result);
  EXPECT_EQ(kChannelJoined, result);
  EXPECT_EQ(1, b->OwnSlot());

  const uint8_t* raw = Raw();
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(2u, Word(raw, 32)) << "attached count";
  EXPECT_EQ(20u, Word(raw, 40));
  EXPECT_EQ(4u, Word(raw, 44));
  EXPECT_EQ(12u, Word(raw, 48));
  EXPECT_EQ(12288u, Word(raw, 52));
  EXPECT_STREQ("LogMapFile", reinterpret_cast<const char*>(raw + 56));
  EXPECT_EQ(1u, Word(raw, 80));
  EXPECT_EQ(1u, Word(raw, 84));
  EXPECT_EQ(0u, Word(raw, 88));
  EXPECT_STREQ("DB_CE00000", reinterpret_cast<const char*>(raw + 164));
  EXPECT_EQ(static_cast<uint32_t>(::getpid()), Word(raw, 164 + 12));
  EXPECT_STREQ("DB_CE00001", reinterpret_cast<const char*>(raw + 196));
  const auto* view = reinterpret_cast<const uint8_t*>(b->Mailbox());
  EXPECT_EQ(view + 184 + 32, b->SlotPayload(1));
  EXPECT_EQ(view + 160, b->Cell());
  EXPECT_EQ(1u, a->SlotBusy(1));
  EXPECT_EQ(0u, a->SlotBusy(2));
  EXPECT_EQ(0u, a->SlotBusy(20));
  EXPECT_EQ(0u, a->SlotBusy(-1));
  EXPECT_EQ(nullptr, a->SlotPayload(20));

  // A closed slot is free again, record and all, and is the next one claimed.
  const int before = CMsgChannel::LiveReceiveThreads();
  EXPECT_EQ(2, a->Close());
  EXPECT_EQ(before - 1, CMsgChannel::LiveReceiveThreads()) << "the receive thread was joined";
  EXPECT_EQ(1u, Word(raw, 32));
  EXPECT_EQ(0u, Word(raw, 80));
  for (uint32_t at = 164; at < 196; at += 4) EXPECT_EQ(0u, Word(raw, at)) << at;
  EXPECT_EQ(-1, a->OwnSlot());
  EXPECT_FALSE(a->Lock()) << "a closed endpoint does nothing";
  EXPECT_EQ(nullptr, a->Mailbox());
  CMsgChannel* c = Endpoint(&result);
  EXPECT_EQ(kChannelJoined, result);
  EXPECT_EQ(0, c->OwnSlot());
}

TEST_F(ChannelTest, SlotsRunOutAtTheSlotCount) {
  int result = -1;
  for (int i = 0; i < 20; ++i) {
    CMsgChannel* e = Endpoint(&result);
    ASSERT_NE(kChannelFailed, result) << i;
    EXPECT_EQ(i, e->OwnSlot());
  }
  const uint8_t* raw = Raw();
  ASSERT_NE(nullptr, raw);
  const std::vector<uint8_t> before(raw, raw + 12288);
  Endpoint(&result);
  EXPECT_EQ(kChannelFailed, result);
  EXPECT_EQ(before, std::vector<uint8_t>(raw, raw + 12288)) << "the refused open changed the area";
}

TEST_F(ChannelTest, GeometryMustMatchTheArea) {
  int result = -1;
  Endpoint(&result);
  ASSERT_EQ(kChannelCreated, result);
  for (int field = 0; field < 4; ++field) {
    ChannelGeometry g = LogGeometry();
    if (field == 0) g.slots = 30;
    if (field == 1) g.cellBytes = 8;
    if (field == 2) g.payloadBytes = 16;
    if (field == 3) g.mappingBytes = 8192;
    Endpoint(&result, g);
    EXPECT_EQ(kChannelFailed, result) << "field " << field;
  }
  EXPECT_EQ(1u, Word(Raw(), 32)) << "no slot was claimed";
  ChannelGeometry bad = LogGeometry();
  bad.name[0] = '\0';
  Endpoint(&result, bad);
  EXPECT_EQ(kChannelFailed, result);
}

TEST_F(ChannelTest, RequestsAndReplies) {
  CMsgChannel* a = Endpoint();
  CMsgChannel* b = Endpoint();
  Outcome o = Exchange(a, 1, kEcho, "hello");
  EXPECT_TRUE(o.sent);
  EXPECT_EQ("1:hello", o.text);
  ChannelMailbox* box = a->Mailbox();
  EXPECT_EQ(kChannelReplied, box->state);
  EXPECT_EQ(1u, box->source) << "the replier";
  EXPECT_EQ(0u, box->target) << "the requester";
  EXPECT_EQ(kChannelReply, box->replyKind);
  EXPECT_TRUE(b->IsConnected(0)) << "the handler connected to the requester";

  // The other way, with binary input and output of fixed sizes.
  {
    CChannelLock lock(*b);
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(b->Connect(0));
    ASSERT_TRUE(b->BeginRequest(kAdd, 0));
    const uint32_t numbers[2] = {40, 2};
    b->PutData(numbers, sizeof numbers);
    ASSERT_TRUE(b->SendAndWait(5000));
    uint32_t sum = 0;
    b->GetData(&sum, sizeof sum);
    EXPECT_EQ(42u, sum);
  }
  // Holds are counted per thread: the lock can be taken again inside an exchange.
  CChannelLock outer(*a);
  ASSERT_TRUE(outer.Held());
  EXPECT_EQ("1:again", Exchange(a, 1, kEcho, "again").text);
}

TEST_F(ChannelTest, HandlerOutcomesReachTheRequester) {
  CMsgChannel* a = Endpoint();
  Endpoint();
  struct Case {
    int line;
    int32_t command;
    bool ack;
    bool sent;
    uint32_t result;
    uint32_t output;  // the first data word after the exchange
  };
  const Case kCases[] = {
      {__LINE__, kFail, false, false, kChannelHandlerFailed, 0xABCD},
      {__LINE__, kThrow, false, false, kChannelHandlerThrew, 0x1234},
      {__LINE__, kTwoPhase, false, false, kChannelHandlerFailed, 0},
      {__LINE__, kAdd, false, true, kChannelOk, 0},
      // Acknowledged first: the requester goes on whatever the handler does.
      {__LINE__, kFail, true, true, kChannelOk, 0},
      {__LINE__, kThrow, true, true, kChannelOk, 0},
  };
  for (const Case& c : kCases) {
    CChannelLock lock(*a);
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(a->Connect(1));
    ASSERT_TRUE(a->BeginRequest(static_cast<uint32_t>(c.command), 1));
    const uint32_t zeros[2] = {0, 0};
    a->PutData(zeros, sizeof zeros);
    EXPECT_EQ(c.sent, c.ack ? a->SendAndWaitAck(5000) : a->SendAndWait(5000)) << "line " << c.line;
    EXPECT_EQ(c.result, a->Mailbox()->result) << "line " << c.line;
    EXPECT_EQ(c.ack ? kChannelAck : kChannelReply, a->Mailbox()->replyKind) << "line " << c.line;
    if (!c.ack) {
      uint32_t first = 1;
      a->GetData(&first, sizeof first);
      EXPECT_EQ(c.output, first) << "line " << c.line;
    }
  }
  // The receive thread went on through all of it.
  EXPECT_EQ("1:still", Exchange(a, 1, kEcho, "still").text);
}

TEST_F(ChannelTest, UnansweredRequestsFail) {
  CMsgChannel* a = Endpoint();
  CMsgChannel* b = Endpoint();
  // A command the target's table lacks: no reply, the wait runs out.
  const auto start = Clock::now();
  Outcome o = Exchange(a, 1, 77, "x", false, 500);
  EXPECT_FALSE(o.sent);
  EXPECT_GE(MsSince(start), 500.0);
  EXPECT_EQ(kChannelRequest, a->Mailbox()->state);

  // A handler that never makes the requester a peer: the reply is refused.
  EXPECT_FALSE(Exchange(a, 1, kNoConnect, "x", false, 200).sent);
  EXPECT_EQ(kChannelRequest, a->Mailbox()->state) << "the mailbox stays as the request left it";
  EXPECT_FALSE(b->IsConnected(0));
  EXPECT_FALSE(b->Reply(kChannelReply)) << "no peer to answer";

  // Without a table every request goes unanswered.
  b->SetCommandTable(nullptr);
  EXPECT_FALSE(Exchange(a, 1, kEcho, "x", false, 200).sent);
  b->SetCommandTable(kTable);

  CChannelLock lock(*a);
  // Targets outside the slots, not peers, or completing a two-phase command fail at once.
  ASSERT_TRUE(a->BeginRequest(kEcho, 20));
  EXPECT_FALSE(a->SendAndWait(5000));
  ASSERT_TRUE(a->BeginRequest(kEcho, 5));
  EXPECT_FALSE(a->SendAndWait(5000)) << "slot 5 is nobody's peer";
  ASSERT_TRUE(a->Connect(1));
  a->SlotRecord(1)->completionMark = 1;
  ASSERT_TRUE(a->BeginRequest(kEcho, 1));
  const auto at_once = Clock::now();
  EXPECT_FALSE(a->SendAndWait(5000));
  EXPECT_LT(MsSince(at_once), 1000.0);
  a->SlotRecord(1)->completionMark = 0;
  EXPECT_FALSE(a->Connect(7)) << "a free slot has no doorbell";
  EXPECT_FALSE(a->Connect(-1));
}

TEST_F(ChannelTest, DoorbellForAnotherSlotOnlyMarksTheMailbox) {
  CMsgChannel* a = Endpoint();
  Endpoint();
  CMsgChannel* c = Endpoint();
  CChannelLock lock(*a);
  ASSERT_TRUE(a->BeginRequest(kEcho, 2));
  ASSERT_TRUE(a->PutData("x", -1));
  // Slot 1's doorbell rings while the mailbox names slot 2.
  vek::platform::NamedEvent* bell = vek::platform::named_event_open("DB_CE00001");
  ASSERT_NE(nullptr, bell);
  vek::platform::named_event_set(bell);
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (a->Mailbox()->result != kChannelWrongSlot && Clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(kChannelWrongSlot, a->Mailbox()->result);
  EXPECT_EQ(kChannelRequest, a->Mailbox()->state) << "nobody answered";
  EXPECT_FALSE(c->IsConnected(0));
  vek::platform::named_event_close(bell);
}

TEST_F(ChannelTest, TextInputIsCopiedWithItsNulOnly) {
  CMsgChannel* a = Endpoint();
  Endpoint();
  CChannelLock lock(*a);
  ASSERT_TRUE(a->Connect(1));
  ASSERT_TRUE(a->BeginRequest(kProbe, 1));
  a->PutData("hello\0XYZ", 9);
  ASSERT_TRUE(a->SendAndWait(5000));
  char probe[16];
  a->GetData(probe, sizeof probe);
  EXPECT_EQ(0, std::memcmp("hello\0\0\0", probe, 8)) << "6 bytes, no more, reached the input buffer";

  // A text that is not terminated in the data area arrives cut at its end, terminated.
  const uint32_t data_bytes = 11484;
  std::vector<char> filler(data_bytes, 'q');
  ASSERT_TRUE(a->BeginRequest(kEcho, 1));
  a->PutData(filler.data(), static_cast<int32_t>(filler.size()));
  ASSERT_TRUE(a->SendAndWait(5000));
  std::vector<char> reply(data_bytes);
  a->GetData(reply.data(), -1);
  EXPECT_EQ(data_bytes - 1, std::strlen(reply.data())) << "the echo is cut to the data area";
  EXPECT_EQ(std::string("1:qqq"), std::string(reply.data(), 5));

  // An output text without a NUL anywhere is cut to the data area and terminated.
  ASSERT_TRUE(a->BeginRequest(kLongText, 1));
  ASSERT_TRUE(a->SendAndWait(5000));
  const uint8_t* data = Raw() + 804;
  EXPECT_EQ(0, data[data_bytes - 1]);
  EXPECT_EQ('x', data[data_bytes - 2]);
}

TEST_F(ChannelTest, RecordsInTheDataArea) {
  CMsgChannel* a = Endpoint();
  ASSERT_TRUE(a->BeginData());
  EXPECT_EQ(0u, a->WriteRecord("ignored", 0));
  EXPECT_EQ(0u, a->Cursor()) << "an empty record writes nothing";
  EXPECT_EQ(8u, a->WriteRecord("12345678", 8));
  EXPECT_EQ(12u, a->Cursor()) << "length word and bytes";
  EXPECT_EQ(3u, a->WriteRecord("abc", 3));
  ASSERT_TRUE(a->EndData());
  EXPECT_EQ(19u, a->AreaDataLength());

  // A record that does not fit writes nothing and leaves the cursor.
  std::vector<char> big(11484 - 19 - 4 + 1, 'b');
  EXPECT_EQ(0u, a->WriteRecord(big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(19u, a->Cursor());
  big.pop_back();
  EXPECT_EQ(big.size(), a->WriteRecord(big.data(), static_cast<uint32_t>(big.size())));
  EXPECT_EQ(11484u, a->Cursor());
  EXPECT_EQ(0u, a->WriteRecord("z", 1)) << "the area is full";
  ASSERT_TRUE(a->SetCursor(19));
  ASSERT_TRUE(a->EndData());

  // Read back, each record whole or not at all.
  ASSERT_TRUE(a->BeginData());
  EXPECT_EQ(19u, a->DataLength());
  char buffer[16] = {};
  EXPECT_EQ(0u, a->ReadRecord(buffer, 4)) << "longer than the buffer";
  EXPECT_EQ(0u, a->Cursor());
  EXPECT_EQ(8u, a->ReadRecord(buffer, sizeof buffer));
  EXPECT_EQ(0, std::memcmp("12345678", buffer, 8));
  EXPECT_EQ(3u, a->ReadRecord(buffer, sizeof buffer));
  EXPECT_TRUE(a->AtDataEnd());
  EXPECT_EQ(0u, a->ReadRecord(buffer, sizeof buffer));
  EXPECT_FALSE(a->SetCursor(20)) << "beyond the data length";
  EXPECT_FALSE(a->SetCursor(11484)) << "not below the data area size";

  // Lengths found in the area are another process's: a record claiming more than
  // there is reads nothing, and a data length beyond the area is cut to it.
  uint8_t* raw = Raw();
  SetWord(raw, 804, 1000);
  ASSERT_TRUE(a->BeginData());
  EXPECT_EQ(0u, a->ReadRecord(buffer, sizeof buffer));
  EXPECT_EQ(0u, a->Cursor());
  SetWord(raw, 76, 0xFFFFFFF0u);
  ASSERT_TRUE(a->BeginData());
  EXPECT_EQ(11484u, a->DataLength());
  std::vector<char> all(20000);
  EXPECT_EQ(11484u, a->ReadData(all.data(), 20000));
}

TEST_F(ChannelTest, RecordsWrittenByAHandlerComeBack) {
  CMsgChannel* a = Endpoint();
  Endpoint();
  CChannelLock lock(*a);
  ASSERT_TRUE(a->Connect(1));
  ASSERT_TRUE(a->BeginRequest(kRecords, 1));
  ASSERT_TRUE(a->SendAndWait(5000));
  ASSERT_TRUE(a->BeginData());
  EXPECT_EQ(17u, a->DataLength());
  int32_t slot = -1;
  char text[8] = {};
  EXPECT_EQ(4u, a->ReadRecord(&slot, sizeof slot));
  EXPECT_EQ(1, slot);
  EXPECT_EQ(5u, a->ReadRecord(text, sizeof text));
  EXPECT_STREQ("abcd", text);
}

TEST_F(ChannelTest, SequenceSkipsTheLastValue) {
  CMsgChannel* a = Endpoint();
  Endpoint();
  CChannelLock lock(*a);
  a->Mailbox()->sequence = 0xFFFFFFFDu;
  EXPECT_TRUE(a->BeginRequest(kEcho, 1));
  EXPECT_EQ(0xFFFFFFFEu, a->Mailbox()->sequence);
  EXPECT_FALSE(a->BeginRequest(kEcho, 1)) << "0xFFFFFFFF is not sent";
  EXPECT_TRUE(a->BeginRequest(kEcho, 1));
  EXPECT_EQ(0u, a->Mailbox()->sequence);
  ASSERT_TRUE(a->Connect(1));
  a->PutData("wrapped", -1);
  EXPECT_TRUE(a->SendAndWait(5000));
  char reply[32];
  a->GetData(reply, -1);
  EXPECT_STREQ("1:wrapped", reply);
}

TEST_F(ChannelTest, MalformedAreasAreRefused) {
  // An area whose attached count says full while every busy flag is clear.
  uint8_t* raw = Raw();
  ASSERT_NE(nullptr, raw);
  const ChannelGeometry g = LogGeometry();
  SetWord(raw, 40, g.slots);
  SetWord(raw, 44, g.cellBytes);
  SetWord(raw, 48, g.payloadBytes);
  SetWord(raw, 52, g.mappingBytes);
  SetWord(raw, 32, 20);
  const std::vector<uint8_t> before(raw, raw + 12288);
  int result = -1;
  Endpoint(&result);
  EXPECT_EQ(kChannelFailed, result);
  EXPECT_EQ(before, std::vector<uint8_t>(raw, raw + 12288));
  SetWord(raw, 32, 0xFFFFFFFFu);
  Endpoint(&result);
  EXPECT_EQ(kChannelFailed, result);

  // Busy flags of any non-zero value count as taken.
  SetWord(raw, 32, 0);
  SetWord(raw, 80, 7);
  CMsgChannel* a = Endpoint(&result);
  ASSERT_EQ(kChannelJoined, result);
  EXPECT_EQ(1, a->OwnSlot());

  // A slot record whose event name never ends, or is empty, is not connected.
  std::memset(raw + 164, 'D', 12);
  EXPECT_FALSE(a->Connect(0));
  std::memset(raw + 164, 0, 12);
  EXPECT_FALSE(a->Connect(0));

  // A request naming a requester outside the slots is carried out but not answered,
  // and the target goes on.
  CMsgChannel* b = Endpoint(&result);
  ASSERT_EQ(2, b->OwnSlot());
  {
    CChannelLock lock(*a);
    ASSERT_TRUE(a->Connect(2));
    ASSERT_TRUE(a->BeginRequestFrom(kNoConnect, 0xFFFFFFF0u, 2));
    EXPECT_FALSE(a->SendAndWait(200));
    EXPECT_EQ(0xFFFFFFF0u, a->Mailbox()->source);
  }
  EXPECT_EQ("2:fine", Exchange(a, 2, kEcho, "fine").text);
}

TEST_F(ChannelTest, AreaOfAnotherSizeIsRefused) {
  // An area made with fewer mapping bytes than asked: it is never mapped beyond its end.
  bool created = false;
  vek::platform::SharedMemory* small =
      vek::platform::shared_memory_create("LogMapFile", 4096, nullptr, nullptr, &created);
  ASSERT_NE(nullptr, small);
  int result = -1;
  Endpoint(&result);
  EXPECT_EQ(kChannelFailed, result);
  vek::platform::shared_memory_close(small);
}

TEST_F(ChannelTest, AHandlerThatOutlivesItsRequestLeavesTheNextExchangeAlone) {
  Rearm();
  CMsgChannel* a = Endpoint();
  CMsgChannel* b = Endpoint();
  Endpoint();
  EXPECT_FALSE(Exchange(a, 1, kBlock, "x", false, 200).sent);
  // The mailbox and the data area move on to an exchange with slot 2...
  EXPECT_EQ("2:fresh", Exchange(a, 2, kEcho, "fresh").text);
  ASSERT_TRUE(b->Connect(2));
  ChannelMailbox before;
  std::memcpy(&before, a->Mailbox(), sizeof before);
  // ...so the late handler's output and answer have no request left to go to.
  Release();
  ASSERT_TRUE(ServedAndAsleep(1));
  EXPECT_EQ(0, std::memcmp(&before, a->Mailbox(), sizeof before)) << "the mailbox was answered again";
  char text[16] = {};
  a->GetData(text, sizeof text);
  EXPECT_STREQ("2:fresh", text) << "the data area was overwritten";
  Rearm();
}

TEST_F(ChannelTest, AnAcknowledgedCommandKeepsItsInputAndMailbox) {
  Rearm();
  CMsgChannel* a = Endpoint();
  CMsgChannel* b = Endpoint();
  Endpoint();
  ASSERT_TRUE(b->Connect(0));  // the acknowledgement goes out before the handler runs
  const int done = Held().done;
  {
    CChannelLock lock(*a);
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(a->Connect(1));
    ASSERT_TRUE(a->BeginRequest(kHold, 1));
    const uint32_t word = 0x5EED;
    a->PutData(&word, sizeof word);
    ASSERT_TRUE(a->SendAndWaitAck(5000));
  }
  // The requester goes on at once and reuses the mailbox and the data area while
  // the handler still runs on what it was sent.
  EXPECT_EQ("2:other", Exchange(a, 2, kEcho, "other").text);
  Release();
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (Held().done == done && Clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(done + 1, Held().done);
  EXPECT_EQ(static_cast<uint32_t>(kHold), Held().command);
  EXPECT_EQ(0u, Held().source);
  EXPECT_EQ(0x5EEDu, Held().input);
  Rearm();
}

TEST_F(ChannelTest, CloseLeavesAHandlerThatDoesNotReturn) {
  Rearm();
  CMsgChannel* a = Endpoint();
  auto b = std::make_unique<CMsgChannel>();
  b->SetGeometry(LogGeometry());
  ASSERT_EQ(kChannelJoined, b->Open());
  b->SetCommandTable(kTable);
  const int live = CMsgChannel::LiveReceiveThreads();
  Outcome outcome;
  std::thread requester([&] { outcome = Exchange(a, 1, kBlock, "x", false, 3000); });
  while (BlockEntered() == 0) std::this_thread::yield();

  const auto start = Clock::now();
  EXPECT_EQ(2, b->Close());
  const double closing = MsSince(start);
  EXPECT_GE(closing, 1000.0) << "the receive thread had 1000 ms to end";
  EXPECT_LT(closing, 5000.0);
  EXPECT_EQ(live, CMsgChannel::LiveReceiveThreads()) << "the thread still runs its handler";
  EXPECT_EQ(1u, a->SlotBusy(1)) << "the requester held the mutex: the slot stays taken";
  b.reset();  // the endpoint is gone; the thread keeps what its handler was given

  Release();
  const auto give_up = Clock::now() + std::chrono::seconds(20);
  while (CMsgChannel::LiveReceiveThreads() == live && Clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(live - 1, CMsgChannel::LiveReceiveThreads()) << "the thread ended once the handler returned";
  requester.join();
  EXPECT_FALSE(outcome.sent) << "the late handler's answer is never sent";
  EXPECT_EQ("x", outcome.text) << "nor copied to the data area";
}

}  // namespace
