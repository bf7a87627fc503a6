// The shared log-file service between managers of this process: one numbering
// for the lines of a server and its client, long lines, the cases where a process
// keeps its own file, requests from processes that are no client, and the
// monitor's questions about module definitions.
#include <atomic>
#include <set>
#include <thread>

#include "ShareFixture.h"

using namespace vek::log;
using logtest::Lines;
using logtest::ReadFile;

namespace {

// Puts several log managers, and bare channel endpoints posing as other processes, on one shared
// area inside the test process, then checks who serves whom and what reaches the disk. A manager
// that finds a server for its file name sends its lines there; otherwise it writes the file
// itself. The tests see this from two sides: the slot numbers and role flags of the service, and
// the text of the log file, which is read after the managers are released. Endpoints either write
// straight into slot memory or send raw requests, to produce peers that a real manager would not
// be.
class ServiceTest : public ShareFixture {};

// The "<number> <message>" lines of a log file, in file order.
std::vector<std::pair<int, std::string>> Numbered(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  for (const std::string& line : Lines(text)) {
    const size_t blank = line.find(' ');
    // Header text and continuation lines drop out here because they do not start with a digit or
    // have no blank. "12 t3-7" becomes {12, "t3-7"}.
    if (line.empty() || line[0] < '0' || line[0] > '9' || blank == std::string::npos) continue;
    out.emplace_back(std::stoi(line.substr(0, blank)), line.substr(blank + 1));
  }
  return out;
}

TEST_F(ServiceTest, ClientAndServerThreadsShareOneFileAndOneNumbering) {
  CLogManager* server = Manager(Ini("server", "shared.log"));
  // The name differs from the server's in case alone, so becoming a client shows that the lookup
  // ignores case.
  CLogManager* client = Manager(Ini("client", "SHARED.log"));
  ASSERT_FALSE(server->Service().IsClient());
  ASSERT_TRUE(client->Service().IsClient());
  EXPECT_EQ(server->Service().OwnSlot(), client->Service().ServerSlot());
  ILogModule* mine = Module(server, "core");
  ILogModule* theirs = Module(client, "core");

  constexpr int kThreads = 3, kLines = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kThreads; ++t) {
    ILogModule* module = t % 2 == 0 ? mine : theirs;
    // Module and t are captured by value, since both change or go out of scope while the threads
    // still run.
    threads.emplace_back([module, t] {
      for (int i = 0; i < kLines; ++i) {
        module->Print(4, "s.c", 1, "t%d-%d", t, i);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Release(client);
  Release(server);

  const std::string text = ReadFile("shared.log");
  const auto lines = Numbered(text);
  // 2 * 3 * 40 = 240 lines. The assertion also keeps the begin() and rbegin() dereferences below
  // off an empty set.
  ASSERT_EQ(static_cast<size_t>(2 * kThreads * kLines), lines.size());
  std::set<int> numbers;
  std::set<std::string> messages;
  for (const auto& [number, message] : lines) {
    numbers.insert(number);
    messages.insert(message);
  }
  EXPECT_EQ(lines.size(), numbers.size()) << "every line has its own number";
  EXPECT_EQ(0, *numbers.begin());
  // 240 distinct numbers from 0 to 239 leave no room for a gap.
  EXPECT_EQ(static_cast<int>(lines.size()) - 1, *numbers.rbegin());
  // The texts "t<thread>-<i>" are unique, so 240 distinct ones mean that none was lost, doubled or
  // mixed with another.
  EXPECT_EQ(lines.size(), messages.size());
  EXPECT_EQ(std::string::npos, text.find("Log file generated", text.find("Log file generated") + 1))
      << "only the server writes a header";
  // This check depends on a file system that tells "SHARED.log" from "shared.log".
  EXPECT_FALSE(std::ifstream("SHARED.log").good()) << "the client's own file is never made";
}

TEST_F(ServiceTest, LineLongerThanTheDataAreaArrivesWhole) {
  CLogManager* server = Manager(Ini("server", "long.log", "linelength = 0\n"));
  CLogManager* client = Manager(Ini("client", "long.log", "linelength = 0\n"));
  ASSERT_TRUE(client->Service().IsClient());
  Module(server, "core");
  ILogModule* module = Module(client, "core");
  std::string message;
  // The text runs "0,1,2,..." so that a lost, repeated or swapped piece breaks the match below. It
  // has no line feed, which forces cuts in the middle of a line.
  for (int i = 0; message.size() < 3 * kLogMappingBytes; ++i) message += std::to_string(i) + ",";
  EXPECT_EQ(S_OK, module->LogLine(4, "s.c", 1, message.c_str()));
  // With its line feeds the text goes in pieces cut after a line feed.
  EXPECT_EQ(S_OK, module->LogLine(4, "s.c", 2, (message + "\n" + message).c_str()));
  Release(client);
  Release(server);
  const std::string text = ReadFile("long.log");
  EXPECT_NE(std::string::npos, text.find("0 " + message + "\n"));
  // The whole message takes one number, however many pieces it travels in; the text after its
  // inner line feed starts without one.
  EXPECT_NE(std::string::npos, text.find("1 " + message + "\n" + message + "\n"));
}

TEST_F(ServiceTest, ProcessKeepsItsOwnFileWhenTheAreaCannotBeUsed) {
  struct Case {
    // Labels a failure and also names the log file, so the two cases never share one.
    int line;
    uint32_t slots;  // of the area made before the manager starts
    int endpoints;
  };
  const Case kCases[] = {
      {__LINE__, kLogSlots, static_cast<int>(kLogSlots)},  // every slot taken
      {__LINE__, 30, 1},                                   // another geometry
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<CMsgChannel*> taken;
    for (int i = 0; i < c.endpoints; ++i) {
      // Starts as a failure, so an endpoint that leaves it unset fails the assertion.
      int result = kChannelFailed;
      taken.push_back(Endpoint(nullptr, &result, c.slots));
      ASSERT_NE(kChannelFailed, result);
    }
    const std::string name = "own" + std::to_string(c.line) + ".log";
    CLogManager* manager = Manager(Ini("own", name));
    EXPECT_EQ(-1, manager->Service().OwnSlot());
    EXPECT_FALSE(manager->Service().IsClient());
    EXPECT_EQ(S_OK, Module(manager, "core")->Print(4, "s.c", 1, "alone"));
    Release(manager);
    const std::string text = ReadFile(name);
    EXPECT_NE(std::string::npos, text.find("Log file generated"));
    EXPECT_NE(std::string::npos, text.find("0 alone\n"));
    // The next case needs an area with its own slot count, so the endpoints of this one must be
    // gone first.
    for (CMsgChannel* e : taken) e->Close();
  }
}

TEST_F(ServiceTest, ServerThatDoesNotAnswerLeavesTheProcessItsOwnServer) {
  // A slot that claims to serve the file but has no command table.
  CMsgChannel* mute = Endpoint();
  auto* info = static_cast<LogSlotInfo*>(mute->SlotPayload(mute->OwnSlot()));
  info->nameHash = LogNameHash("mute.log");
  info->roleFlags = kRoleServer;
  CLogManager* manager = Manager(Ini("own", "mute.log"));
  // The lookup does find the mute slot, so staying no client comes from the missing answer and not
  // from a failed search.
  EXPECT_EQ(mute->OwnSlot(), manager->Service().FindServer());
  EXPECT_FALSE(manager->Service().IsClient());
  Module(manager, "core")->Print(4, "s.c", 1, "by myself");
  Release(manager);
  const std::string text = ReadFile("mute.log");
  EXPECT_NE(std::string::npos, text.find("Log file generated"));
  EXPECT_NE(std::string::npos, text.find("0 by myself\n"));
}

TEST_F(ServiceTest, RequestsFromAProcessThatIsNoClientAreRefused) {
  CLogManager* server = Manager(Ini("server", "guarded.log"));
  Module(server, "core")->Print(4, "s.c", 1, "first");
  CMsgChannel* stranger = Endpoint();
  const int32_t target = server->Service().OwnSlot();
  const char line[] = "intruder line\n";
  EXPECT_FALSE(Request(stranger, target, kCmdWriteLine, line, sizeof line, 300));
  EXPECT_FALSE(Request(stranger, target, kCmdLineStamp, nullptr, 0, 300));
  // A hand-over from a slot that is not this process's server changes nothing.
  HandOverRecord record{};
  record.count = 1;
  record.slots[0] = static_cast<uint32_t>(stranger->OwnSlot());
  {
    // The lock spans building and sending the request, and the block ends it before the server
    // logs again.
    CChannelLock lock(*stranger);
    ASSERT_TRUE(lock.Held());
    ASSERT_TRUE(stranger->BeginRequest(kCmdHandOver, static_cast<uint32_t>(target)));
    stranger->PutData(&record, sizeof record);
    // The server knows no such peer, so no acknowledgement comes; the handler runs all the same.
    stranger->SendAndWaitAck(300);
  }
  Module(server, "core")->Print(4, "s.c", 1, "second");
  EXPECT_FALSE(server->Service().IsClient());
  Release(server);
  const std::string text = ReadFile("guarded.log");
  EXPECT_EQ(std::string::npos, text.find("intruder"));
  // The refused stamp request used up no number: had it taken 1, "second" would carry 2.
  EXPECT_NE(std::string::npos, text.find("0 first\n1 second\n")) << text;
}

TEST_F(ServiceTest, MonitorAsksForModuleDefinitions) {
  CLogManager* manager = Manager(Ini("mon", "mon.log",
                                     "begin_moduledef name = core loglevel = trace state = active output = file "
                                     "assert = on end_moduledef\n"
                                     "begin_moduledef name = io loglevel = error end_moduledef\n"
                                     "begin_moduledef name = net end_moduledef\n"));
  const int32_t target = manager->Service().OwnSlot();
  CMsgChannel* monitor = Endpoint();
  // Questions from a slot that is not the monitor named in the cell go unanswered.
  EXPECT_FALSE(Request(monitor, target, kCmdMonitorLinked, nullptr, 0, 300));
  EXPECT_EQ(-1, manager->Service().MonitorSlot());
  *static_cast<uint32_t*>(monitor->Cell()) = static_cast<uint32_t>(monitor->OwnSlot());
  ASSERT_TRUE(Request(monitor, target, kCmdMonitorLinked));
  EXPECT_EQ(monitor->OwnSlot(), manager->Service().MonitorSlot());
  // Points into the shared slot, so the same pointer shows the flag change after unlinking further
  // down.
  auto* info = static_cast<LogSlotInfo*>(monitor->SlotPayload(target));
  EXPECT_EQ(kRoleServer | kRoleMonitorLinked, info->roleFlags);

  const std::vector<uint32_t> ids = manager->ModuleIds();
  ASSERT_EQ(3u, ids.size());
  ASSERT_TRUE(Request(monitor, target, kCmdModuleIds));
  // Four records, the count and three ids, each with 4 bytes of data and 4 more: 4 * 8 = 32.
  EXPECT_EQ(32u, monitor->AreaDataLength());
  monitor->BeginData();
  uint32_t word = 0;
  EXPECT_EQ(4u, monitor->ReadRecord(&word, sizeof word));
  EXPECT_EQ(3u, word);
  for (uint32_t id : ids) {
    EXPECT_EQ(4u, monitor->ReadRecord(&word, sizeof word));
    EXPECT_EQ(id, word);
  }

  // Ids come in the order of the definitions in the configuration, so the first is "core".
  const uint32_t core = ids[0];
  ASSERT_TRUE(Request(monitor, target, kCmdModuleInfo, &core, sizeof core));
  // Four words at 8 bytes each plus the name at 4 + 5, its terminator included: 32 + 9 = 41.
  EXPECT_EQ(41u, monitor->AreaDataLength());
  monitor->BeginData();
  for (uint32_t want : {6u, 1u, 1u, 1u}) {  // level threshold, state, output flags, assert state
    EXPECT_EQ(4u, monitor->ReadRecord(&word, sizeof word));
    EXPECT_EQ(want, word);
  }
  char name[16] = {};
  EXPECT_EQ(5u, monitor->ReadRecord(name, sizeof name));
  EXPECT_STREQ("core", name);

  const uint32_t unknown = ids[2] + 1000;
  EXPECT_FALSE(Request(monitor, target, kCmdModuleInfo, &unknown, sizeof unknown));
  // The result shows that the handler ran and rejected the id, unlike a request that gets no
  // answer.
  EXPECT_EQ(kChannelHandlerFailed, monitor->Mailbox()->result);

  ASSERT_TRUE(Request(monitor, target, kCmdMonitorUnlinked));
  EXPECT_EQ(-1, manager->Service().MonitorSlot());
  // Unlinking clears the monitor bit and leaves the server role in place.
  EXPECT_EQ(kRoleServer, info->roleFlags);
}

}  // namespace
