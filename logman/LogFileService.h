// The shared log-file service: several processes that log to one file share it
// through the message channel. The first process on a file is its server and
// writes it; later ones join as clients, take their line numbers and times from the
// server and send it their finished lines. An ending server hands the file over to
// its first client. A process may also be linked to an outside monitor process,
// which receives a record of every line of the modules that output to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "logman/MsgChannel.h"
#include "logman/RawLogLine.h"

namespace vek::log {

class CLogManager;

// Hash under which processes recognise a shared log file: the name cut to 259
// bytes ("cpy_r small" is reported when it is longer), A-Z lower-cased, then
// h += (signed byte + index) * 100 for every byte. Bytes in another order give
// the same hash; an empty name gives 0.
uint32_t LogNameHash(std::string_view name) noexcept;

// The service's part of every slot record of the shared area.
struct LogSlotInfo {
  uint32_t nameHash;    // LogNameHash of the slot's log file name
  uint32_t roleFlags;   // kRoleServer, kRoleClient, kRoleMonitorLinked
  uint32_t serverSlot;  // a client's server; kNoSlot after a hand-over made it the server
};
static_assert(sizeof(LogSlotInfo) == 12, "the slot payload is three 32-bit words");

inline constexpr uint32_t kRoleServer = 1, kRoleClient = 2, kRoleMonitorLinked = 8;
inline constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// Geometry of the log service's area.
inline constexpr uint32_t kLogSlots = 20;
inline constexpr uint32_t kLogCellBytes = 4;
inline constexpr uint32_t kLogMappingBytes = 12288;
inline constexpr char kLogAreaName[] = "LogMapFile";

// Commands of the service.
enum LogCommand : uint32_t {
  kCmdAttach = 1,
  kCmdLineStamp = 2,
  kCmdWriteLine = 3,
  kCmdHandOver = 4,
  kCmdDetach = 5,
  kCmdLineRecord = 6,
  kCmdModuleInfo = 9,
  kCmdModuleIds = 10,
  kCmdMonitorLinked = 11,
  kCmdMonitorUnlinked = 12,
  kCmdAnnounce = 13,
  kCmdLeave = 14,
};

// What an ending server sends each of its clients.
struct HandOverRecord {
  uint32_t count;           // listed clients
  uint32_t slots[kLogSlots];  // the first count are the clients, in slot order
  uint32_t elapsedTicks;    // the ending server's clock
  uint32_t nextLineNumber;
};
static_assert(sizeof(HandOverRecord) == 92, "the hand-over record is 92 bytes");

// First record of a line record sent to the monitor. The addresses are the
// sender's and mean nothing to the monitor; the texts follow as records.
struct MonitorLineRecord {
  uint64_t text;
  uint64_t message;
  uint64_t moduleName;
  uint32_t level;
  uint32_t reserved1;
  uint64_t hexData;
  uint32_t hexSize;
  uint32_t sourceLine;
  uint64_t sourceFile;
  uint32_t elapsedTicks;
  uint32_t lineNumber;
  int64_t timeOfDay;
  uint64_t processName;
  uint32_t processId;
  uint32_t reserved2;
  uint64_t threadName;
  uint32_t threadId;
  uint32_t reserved3;
};
static_assert(sizeof(MonitorLineRecord) == 104, "the monitor line record is 104 bytes");

// One per log manager. Idle until Start opens the endpoint; an idle service does
// nothing and the process writes its own file. Every wait is bounded (500 ms).
class CLogFileService : public CMsgChannel {
 public:
  CLogFileService() = default;

  // Opens the endpoint, publishes the log-name hash and the server role and sets
  // the command table. Called while the configuration loads, the manager lock held.
  void Start(CLogManager* manager);
  // Joins the server of the same log file, when there is one: the process takes
  // over the server's file name (without touching that file) and becomes its client.
  void Join();
  // Announces this process to a monitor whose slot stands in the cell.
  void LinkMonitor();

  bool IsClient() const noexcept { return m_serverSlot.load(std::memory_order_acquire) != -1; }
  bool IsMonitorLinked() const noexcept { return m_monitorSlot.load(std::memory_order_acquire) != -1; }
  int32_t ServerSlot() const noexcept { return m_serverSlot.load(std::memory_order_acquire); }
  int32_t MonitorSlot() const noexcept { return m_monitorSlot.load(std::memory_order_acquire); }
  uint32_t NameHash() const noexcept { return m_nameHash; }

  // A client's line stamp {elapsed ticks, line number} from its server; false, out
  // unchanged, when the server does not answer.
  bool GetLineStamp(uint32_t out[2]);
  // Sends a client's finished line to its server. A line longer than the data area
  // goes in several pieces, cut after a line feed where there is one. False when
  // the server does not take it: the line is lost.
  bool SendLine(std::string_view text);
  // Sends a line record to the linked monitor; false at once without one.
  bool SendToMonitor(std::string_view text, const CRawLogLine& raw);
  // A server closes its file and hands it over to its clients; a client detaches;
  // a linked monitor is told; the endpoint closes. Waits for handlers still running
  // on the receive thread, so that none outlives the manager.
  void Stop();

  // The slot of the server of the same log file, other than this process; -1 for none.
  int32_t FindServer() const noexcept;

 private:
  friend struct LogServiceHandlers;

  LogSlotInfo* OwnInfo() const noexcept;
  // The payload of a taken slot of the area other than the own; nullptr otherwise.
  const LogSlotInfo* PeerInfo(uint32_t slot) const noexcept;
  // Own payload words, written here and read by other processes.
  void SetRoleFlags(uint32_t set, uint32_t clear) noexcept;
  void SetOwnServerSlot(uint32_t slot) noexcept;
  // Whether source is a client of this process: connected, and its payload names
  // this process as its server.
  bool IsOwnClient(uint32_t source) const noexcept;
  // Slots of the clients of this process, in slot order.
  uint32_t ListClients(uint32_t (&slots)[kLogSlots]) const noexcept;

  CLogManager* m_manager = nullptr;
  uint32_t m_nameHash = 0xFFFFFFFFu;
  std::atomic<int32_t> m_serverSlot{-1};
  std::atomic<int32_t> m_monitorSlot{-1};
  bool m_active = false;     // Start opened the endpoint
  bool m_published = false;  // the hash, the role and the command table are out
  // Handlers in progress on the receive thread, and whether Stop has begun: a
  // handler that finds stopping set does nothing.
  std::atomic<int> m_handlers{0};
  std::atomic<bool> m_stopping{false};
};

}  // namespace vek::log
