// The shared log-file service between processes: a second process joins the
// server of its log file and its lines go into the server's file with one
// numbering; an ending server hands the file over to its first client; a monitor
// named in the shared cell is announced and receives line records.
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

#include "ShareFixture.h"

using namespace vek::log;
using logtest::Lines;
using logtest::ReadFile;

namespace {

class ShareProcessTest : public ShareFixture {
 protected:
  // Each call makes a child process of its own, so two loggers share no memory except through the
  // service. Ask sends a command and returns the reply as text.
  static std::unique_ptr<ChildProcess> Logger() { return std::make_unique<ChildProcess>(SHARE_HELPER); }

  // The lines after the header's first three (time, ini file and rule).
  static std::vector<std::string> AfterHeader(const std::string& path) {
    std::vector<std::string> lines = Lines(ReadFile(path));
    EXPECT_GE(lines.size(), 3u);
    // EXPECT_GE does not stop the function, so this return keeps begin() + 3 from running past the
    // end of a short file.
    if (lines.size() < 3) return {};
    EXPECT_EQ(0u, lines[0].find("Log file generated on "));
    return std::vector<std::string>(lines.begin() + 3, lines.end());
  }
};

// Describes two names that the service takes for one log file, because it compares hashes and not
// the names themselves.
struct Names {
  int line;
  const char* first;   // the server's log file name
  const char* second;  // a name with the same hash
  const char* file;    // the server's file as written
  const char* other;   // the second name's file, never made
};

TEST_F(ShareProcessTest, SecondProcessWritesIntoTheFirstOnesFile) {
  ::mkdir("c:", 0700);
  ::mkdir("c:/Logs", 0700);
  ::mkdir("C:", 0700);
  ::mkdir("C:/LOGS", 0700);
  // In the first pair the names differ only in case, and the hash lower-cases A-Z. In the second,
  // 97 * 100 + 99 * 100 and 98 * 100 + 98 * 100 both give 19600. Backslashes become slashes in the
  // file written.
  const Names kCases[] = {
      {__LINE__, "c:\\Logs\\App.log", "C:\\LOGS\\app.log", "c:/Logs/App.log", "C:/LOGS/app.log"},
      {__LINE__, "ab", "ba", "ab", "ba"},
  };
  for (const Names& c : kCases) {
    SCOPED_TRACE(c.line);
    Ini("a", c.first);
    Ini("b", c.second);
    auto a = Logger();
    auto b = Logger();
    const std::string pa = a->Ask("pid"), pb = b->Ask("pid");
    // A server of -1 means that the process has no other server and writes the file itself; the
    // second process below reports slot 0 as its server.
    ASSERT_EQ("loaded 1 slot 0 server -1", a->Ask("load ./a.ini core"));
    const std::string path = a->Ask("path");
    EXPECT_EQ("logged", a->Ask("log a1"));
    ASSERT_EQ("loaded 1 slot 1 server 0", b->Ask("load ./b.ini core"));
    EXPECT_EQ("logged", b->Ask("log b1"));
    EXPECT_EQ("logged", a->Ask("log a2"));
    EXPECT_EQ("logged", b->Ask("log b2"));
    EXPECT_EQ("released", a->Ask("release"));
    // The second process must have taken over before it logs b3, or the line could arrive ahead of
    // the handover messages expected below.
    EXPECT_EQ("server -1", b->Ask("wait-server -1"));
    EXPECT_EQ("logged", b->Ask("log b3"));
    EXPECT_EQ("released", b->Ask("release"));
    for (auto* child : {a.get(), b.get()}) {
      child->Send("exit");
      EXPECT_EQ(0, child->Wait());
    }

    // The numbers run on across both processes and over the handover: b1 is 1 between a1 and a2,
    // and b3 is 4 although a new server writes it.
    const std::vector<std::string> want = {
        "<LOG_SYS> New process: " + path + " (PID " + pa + ")",
        "0 a1",
        "<LOG_SYS> New client (PID " + pb + ") attached to (PID " + pa + ").",
        "<LOG_SYS> New process: " + path + " (PID " + pb + ")",
        "1 b1",
        "2 a2",
        "3 b2",
        "<LOG_SYS> Process exit: " + path + " (PID " + pa + ")",
        "<LOG_SYS> New log file server: (PID " + pb + ").",
        "4 b3",
        "<LOG_SYS> Process exit: " + path + " (PID " + pb + ")",
    };
    EXPECT_EQ(want, AfterHeader(c.file));
    // A failing stat is the wanted result here. Case matters in these file names, so a file made
    // under the second name would be a separate one.
    struct stat st;
    EXPECT_NE(0, ::stat(c.other, &st)) << "the second process's own file is never made";
  }
}

TEST_F(ShareProcessTest, EndingServerHandsTheFileToItsFirstClient) {
  Ini("share", "handed.log");
  auto a = Logger();
  ASSERT_EQ("loaded 1 slot 0 server -1", a->Ask("load ./share.ini core"));
  // Bare endpoints occupy slots 1, 2 and 4 without being clients of the log file. The handover
  // must pass over them and go to slot 3, the first real client.
  Endpoint();
  Endpoint();
  auto b = Logger();
  ASSERT_EQ("loaded 1 slot 3 server 0", b->Ask("load ./share.ini core"));
  Endpoint();
  auto c = Logger();
  ASSERT_EQ("loaded 1 slot 5 server 0", c->Ask("load ./share.ini core"));
  const std::string pa = a->Ask("pid"), pb = b->Ask("pid"), pc = c->Ask("pid");
  const std::string path = a->Ask("path");

  EXPECT_EQ("logged", a->Ask("log a1"));
  EXPECT_EQ("logged", b->Ask("log b1"));
  EXPECT_EQ("logged", c->Ask("log c1"));
  EXPECT_EQ("released", a->Ask("release"));
  EXPECT_EQ("server -1", b->Ask("wait-server -1"));
  // Both sides are waited for: slot 3 has become the server and slot 5 knows it. Only then is c2
  // certain to go to the new server, which gives it number 3.
  EXPECT_EQ("server 3", c->Ask("wait-server 3"));
  EXPECT_EQ("logged", c->Ask("log c2"));
  EXPECT_EQ("logged", b->Ask("log b2"));
  EXPECT_EQ("peers 5", b->Ask("peers"));
  EXPECT_EQ("released", c->Ask("release"));
  // The detach is acknowledged before it is carried out: wait (bounded) for it.
  std::string peers;
  // Each round is a full question and answer with the child, so the loop needs no sleep. The bare
  // reply "peers" means that no client is left; the last reply is kept for the check below.
  for (int i = 0; i < 2000 && (peers = b->Ask("peers")) != "peers"; ++i) {
  }
  EXPECT_EQ("peers", peers) << "the server forgets a client that detached";
  EXPECT_EQ("logged", b->Ask("log b3"));
  EXPECT_EQ("released", b->Ask("release"));

  const std::vector<std::string> want = {
      "<LOG_SYS> New process: " + path + " (PID " + pa + ")",
      "<LOG_SYS> New client (PID " + pb + ") attached to (PID " + pa + ").",
      "<LOG_SYS> New process: " + path + " (PID " + pb + ")",
      "<LOG_SYS> New client (PID " + pc + ") attached to (PID " + pa + ").",
      "<LOG_SYS> New process: " + path + " (PID " + pc + ")",
      "0 a1",
      "1 b1",
      "2 c1",
      "<LOG_SYS> Process exit: " + path + " (PID " + pa + ")",
      "<LOG_SYS> New log file server: (PID " + pb + ").",
      "3 c2",
      "4 b2",
      "<LOG_SYS> Process exit: " + path + " (PID " + pc + ")",
      "5 b3",
      "<LOG_SYS> Process exit: " + path + " (PID " + pb + ")",
  };
  EXPECT_EQ(want, AfterHeader("handed.log"));
}

// What the monitor of the test has received, filled on its receive thread.
struct MonitorLog {
  // Guards the members below, which the receive thread fills while the test thread waits and
  // reads.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint32_t> commands;  // in order of arrival
  std::vector<int32_t> sources;
  MonitorLineRecord record{};
  std::vector<std::string> texts;
  int lineRecords = 0;

  // Command and source are added under one lock, so the same index in both lists belongs to the
  // same message.
  void Note(uint32_t command, int32_t source) {
    std::lock_guard<std::mutex> hold(lock);
    commands.push_back(command);
    sources.push_back(source);
    changed.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate looks at the stored count, so messages that came before the wait began are not
    // missed. False means that the count was not reached in 10 s.
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return commands.size() >= count; });
  }
};
MonitorLog g_monitor;

int OnAnnounce(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
  endpoint->Connect(static_cast<int32_t>(box->source));  // to answer it
  g_monitor.Note(kCmdAnnounce, static_cast<int32_t>(box->source));
  return 1;
}

int OnLineRecord(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
  endpoint->BeginData();
  MonitorLineRecord record{};
  std::vector<std::string> texts;
  // The fixed record comes first and the six texts follow in a set order. If its size is wrong the
  // texts stay empty, and the comparison in the test fails.
  if (endpoint->ReadRecord(&record, sizeof record) == sizeof record) {
    std::vector<char> text(kLogMappingBytes);
    for (int i = 0; i < 6; ++i) {
      const uint32_t n = endpoint->ReadRecord(text.data(), static_cast<uint32_t>(text.size()));
      // A text has to arrive with its closing NUL; without it the buffer could not be read as a
      // string, so a marker is stored that matches no expected value.
      texts.push_back(n > 0 && text[n - 1] == '\0' ? std::string(text.data()) : "<bad record>");
    }
  }
  {
    // The contents are stored before Note raises the count, so a woken waiter finds them in place.
    // The block ends first because Note takes the same mutex, which cannot be locked twice by one
    // thread.
    std::lock_guard<std::mutex> hold(g_monitor.lock);
    g_monitor.record = record;
    g_monitor.texts = texts;
    ++g_monitor.lineRecords;
  }
  g_monitor.Note(kCmdLineRecord, static_cast<int32_t>(box->source));
  return 1;
}

int OnLeave(ChannelMailbox* box, CMsgChannel*, void*, void*) {
  g_monitor.Note(kCmdLeave, static_cast<int32_t>(box->source));
  return 1;
}

// The commands that the monitor endpoint answers. The row with -1 and no handler closes the table.
const ChannelCommand kMonitorTable[] = {
    {kCmdAnnounce, 0, 0, &OnAnnounce, nullptr},
    {kCmdLineRecord, 0, 0, &OnLineRecord, nullptr},
    {kCmdLeave, 0, 0, &OnLeave, nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

TEST_F(ShareProcessTest, MonitorInTheCellIsAnnouncedAndGetsLineRecords) {
  // Opened before the logger starts, so it gets slot 0, the number then put into the cell.
  CMsgChannel* monitor = Endpoint(kMonitorTable);
  ASSERT_EQ(0, monitor->OwnSlot());
  *static_cast<uint32_t*>(monitor->Cell()) = 0;
  Ini("mon", "watched.log", "begin_moduledef name = core output = monitor file end_moduledef\n");
  auto logger = Logger();
  const std::string pid = logger->Ask("pid");
  // The monitor holds slot 0 but is not taken for a server: the logger still reports -1 and writes
  // its own file.
  ASSERT_EQ("loaded 1 slot 1 server -1", logger->Ask("load ./mon.ini core"));
  ASSERT_TRUE(g_monitor.WaitFor(1));
  EXPECT_EQ("slot 1 server -1 monitor 0", logger->Ask("state"));

  EXPECT_EQ("logged", logger->Ask("log m1"));
  EXPECT_EQ("logged", logger->Ask("logto plain p1")) << "a module without the monitor output";
  EXPECT_EQ("released", logger->Ask("release"));
  // Announcement, one line record and the leave make three; the line of "plain" must not add a
  // fourth.
  ASSERT_TRUE(g_monitor.WaitFor(3));

  // Held to the end of the test so that the receive thread cannot change the data while it is
  // compared.
  std::lock_guard<std::mutex> hold(g_monitor.lock);
  EXPECT_EQ((std::vector<uint32_t>{kCmdAnnounce, kCmdLineRecord, kCmdLeave}), g_monitor.commands);
  EXPECT_EQ((std::vector<int32_t>{1, 1, 1}), g_monitor.sources);
  EXPECT_EQ(1, g_monitor.lineRecords);
  const MonitorLineRecord& r = g_monitor.record;
  EXPECT_EQ(4u, r.level);
  EXPECT_EQ(0u, r.lineNumber);
  EXPECT_EQ(12u, r.sourceLine);
  EXPECT_EQ(0u, r.hexSize);
  EXPECT_EQ(std::to_string(r.processId), pid);
  EXPECT_GT(r.timeOfDay, 0);
  // In order: the formatted line, the bare message, module, source file, program and thread name.
  const std::vector<std::string> want = {"0 m1\n", "m1", "core", "src.c", "logshare_helper", "TH_0"};
  EXPECT_EQ(want, g_monitor.texts);
  const std::string text = ReadFile("watched.log");
  // The line p1 did not reach the monitor but still takes number 1, so numbering follows the file
  // and not the monitor's records.
  EXPECT_NE(std::string::npos, text.find("0 m1\n1 p1\n"));
}

}  // namespace
