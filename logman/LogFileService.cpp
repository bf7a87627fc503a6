// The shared log-file service on the side of the logging process: start, joining
// a server, linking a monitor, the requests a client and a linked process send,
// and the stop that hands the file over.
#include "logman/LogFileService.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "logman/LogCalls.h"
#include "logman/LogManager.h"
#include "logman/LogServiceWords.h"
#include "platform/ProcessInfo.h"
#include "runtime/RmReport.h"

namespace vek::log {

extern const ChannelCommand g_LogServiceCommands[];

namespace {
constexpr uint32_t kServiceWaitMs = 500;
constexpr size_t kMaxHashedName = 259;
constexpr size_t kServerNameBytes = 272;
}  // namespace

uint32_t LogNameHash(std::string_view name) noexcept {
  const size_t nul = name.find('\0');
  if (nul != std::string_view::npos) name = name.substr(0, nul);
  if (name.size() > kMaxHashedName) {
    name = name.substr(0, kMaxHashedName);
    vek::report("cpy_r small");
  }
  uint32_t hash = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const int32_t b = static_cast<int8_t>(c);
    hash += static_cast<uint32_t>(b + static_cast<int32_t>(i)) * 100u;
  }
  return hash;
}

LogSlotInfo* CLogFileService::OwnInfo() const noexcept {
  return static_cast<LogSlotInfo*>(SlotPayload(OwnSlot()));
}

void CLogFileService::SetRoleFlags(uint32_t set, uint32_t clear) noexcept {
  if (LogSlotInfo* info = OwnInfo()) {
    StoreInfoWord(&info->roleFlags, (LoadInfoWord(&info->roleFlags) & ~clear) | set);
  }
}

void CLogFileService::SetOwnServerSlot(uint32_t slot) noexcept {
  if (LogSlotInfo* info = OwnInfo()) StoreInfoWord(&info->serverSlot, slot);
}

const LogSlotInfo* CLogFileService::PeerInfo(uint32_t slot) const noexcept {
  const auto at = static_cast<int32_t>(slot);
  if (slot >= kLogSlots || at == OwnSlot() || SlotBusy(at) != 1) return nullptr;
  return static_cast<const LogSlotInfo*>(SlotPayload(at));
}

int32_t CLogFileService::FindServer() const noexcept {
  for (uint32_t slot = 0; slot < kLogSlots; ++slot) {
    const LogSlotInfo* info = PeerInfo(slot);
    if (info != nullptr && (LoadInfoWord(&info->roleFlags) & kRoleServer) != 0 &&
        LoadInfoWord(&info->nameHash) == m_nameHash) {
      return static_cast<int32_t>(slot);
    }
  }
  return -1;
}

bool CLogFileService::IsOwnClient(uint32_t source) const noexcept {
  const LogSlotInfo* info = PeerInfo(source);
  return info != nullptr && (LoadInfoWord(&info->roleFlags) & kRoleClient) != 0 &&
         LoadInfoWord(&info->serverSlot) == static_cast<uint32_t>(OwnSlot());
}

uint32_t CLogFileService::ListClients(uint32_t (&slots)[kLogSlots]) const noexcept {
  uint32_t count = 0;
  for (uint32_t slot = 0; slot < kLogSlots; ++slot) {
    if (IsOwnClient(slot) && IsConnected(static_cast<int32_t>(slot))) {
      slots[count++] = slot;
    }
  }
  return count;
}

void CLogFileService::Start(CLogManager* manager) {
  if (m_active || manager == nullptr) return;
  ChannelGeometry geometry{kLogSlots, kLogCellBytes, sizeof(LogSlotInfo), kLogMappingBytes, {}};
  static_assert(sizeof kLogAreaName <= sizeof geometry.name, "the area name fits the geometry");
  std::memcpy(geometry.name, kLogAreaName, sizeof kLogAreaName);
  SetGeometry(geometry);
  const int opened = Open();
  if (opened != kChannelCreated && opened != kChannelJoined) return;
  m_active = true;
  m_manager = manager;
  CChannelLock lock(*this);
  // Without the lock nothing is published: no other process finds this one.
  if (!lock.Held()) return;
  if (opened == kChannelCreated) StoreInfoWord(static_cast<uint32_t*>(Cell()), kNoSlot);
  m_nameHash = LogNameHash(manager->LogFileName());
  if (LogSlotInfo* info = OwnInfo()) StoreInfoWord(&info->nameHash, m_nameHash);
  SetRoleFlags(kRoleServer, 0);
  SetCommandTable(g_LogServiceCommands);
  m_published = true;
}

void CLogFileService::Join() {
  if (!m_published) return;
  CChannelLock lock(*this);
  if (!lock.Held()) return;
  // A process that clients joined in the meantime stays their server: joining
  // another server now would leave them sending to a client.
  uint32_t clients[kLogSlots];
  if (ListClients(clients) != 0) return;
  const int32_t server = FindServer();
  if (server < 0) return;
  if (!Connect(server) || !BeginRequest(kCmdAttach, static_cast<uint32_t>(server))) return;
  const uint32_t pid = platform::current_process_id();
  PutData(&pid, sizeof pid);
  if (!SendAndWait(kServiceWaitMs)) return;
  char name[kServerNameBytes];
  GetData(name, sizeof name);
  if (std::memchr(name, '\0', sizeof name) == nullptr) {
    // A name that does not fit would be another file: stay the server of the own
    // file, and let the server forget this slot.
    if (BeginRequest(kCmdDetach, static_cast<uint32_t>(server))) SendAndWaitAck(kServiceWaitMs);
    return;
  }
  if (FAILED(m_manager->AdoptLogFileName(name))) return;
  SetOwnServerSlot(static_cast<uint32_t>(server));
  SetRoleFlags(kRoleClient, kRoleServer);
  m_serverSlot.store(server, std::memory_order_release);
}

void CLogFileService::LinkMonitor() {
  if (!m_published) return;
  CChannelLock lock(*this);
  if (!lock.Held()) return;
  const uint32_t monitor = LoadInfoWord(static_cast<uint32_t*>(Cell()));
  if (monitor == kNoSlot) return;
  // The cell is written by other processes: only a taken slot other than the own.
  if (PeerInfo(monitor) == nullptr) return;
  const auto slot = static_cast<int32_t>(monitor);
  if (Connect(slot) && BeginRequest(kCmdAnnounce, monitor)) SendAndWait(kServiceWaitMs);
  m_monitorSlot.store(slot, std::memory_order_release);
  SetRoleFlags(kRoleMonitorLinked, 0);
}

bool CLogFileService::GetLineStamp(uint32_t out[2]) {
  CChannelLock lock(*this);
  const int32_t server = m_serverSlot.load(std::memory_order_acquire);
  if (!lock.Held() || server < 0) return false;
  if (!BeginRequest(kCmdLineStamp, static_cast<uint32_t>(server)) || !SendAndWait(kServiceWaitMs)) return false;
  uint32_t stamp[2];
  GetData(stamp, sizeof stamp);
  out[0] = stamp[0];
  out[1] = stamp[1];
  return true;
}

bool CLogFileService::SendLine(std::string_view text) {
  CChannelLock lock(*this);
  const int32_t server = m_serverSlot.load(std::memory_order_acquire);
  if (!lock.Held() || server < 0) return false;
  const uint32_t room = DataAreaBytes();
  if (room < 2) return false;
  const size_t most = room - 1;
  while (!text.empty()) {
    size_t piece = text.size();
    if (piece > most) {
      // Cut after a line feed where there is one, so that the server indents
      // every line of the text as it would indent the whole.
      const size_t feed = text.substr(0, most).rfind('\n');
      piece = feed != std::string_view::npos ? feed + 1 : most;
    }
    if (!BeginRequest(kCmdWriteLine, static_cast<uint32_t>(server))) return false;
    PutText(text.data(), piece);
    if (!SendAndWait(kServiceWaitMs)) return false;
    text.remove_prefix(piece);
  }
  return true;
}

namespace {

uint64_t AddressOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// A text record cut to the room left in the data area, so that a long line still
// reaches the monitor in part; nothing when not even the NUL fits.
void WriteTextCut(CMsgChannel& channel, std::string_view text) {
  const uint32_t room = channel.DataAreaBytes() - channel.Cursor();
  if (room < sizeof(uint32_t) + 1) return;
  const size_t most = room - sizeof(uint32_t) - 1;
  channel.WriteTextRecord(text.data(), text.size() < most ? text.size() : most);
}

}  // namespace

bool CLogFileService::SendToMonitor(std::string_view text, const CRawLogLine& raw) {
  const int32_t monitor = m_monitorSlot.load(std::memory_order_acquire);
  if (monitor < 0) return false;
  CChannelLock lock(*this);
  if (!lock.Held() || !BeginRequest(kCmdLineRecord, static_cast<uint32_t>(monitor))) return false;
  MonitorLineRecord record{};
  record.text = AddressOf(text.data());
  record.message = AddressOf(raw.message.data());
  record.moduleName = AddressOf(raw.moduleName.data());
  record.level = raw.level;
  record.hexData = AddressOf(raw.hexData);
  record.hexSize = raw.hexData != nullptr && raw.hexSize > 0 ? static_cast<uint32_t>(raw.hexSize) : 0;
  record.sourceLine = static_cast<uint32_t>(raw.sourceLine);
  record.sourceFile = AddressOf(raw.sourceFile.data());
  record.elapsedTicks = raw.elapsedTicks;
  record.lineNumber = raw.lineNumber;
  record.timeOfDay = raw.timeOfDay != 0 ? static_cast<int64_t>(raw.timeOfDay) : static_cast<int64_t>(std::time(nullptr));
  record.processName = AddressOf(raw.processName.data());
  record.processId = raw.processId;
  record.threadName = AddressOf(raw.threadName.data());
  record.threadId = raw.threadId;
  BeginData();
  WriteRecord(&record, sizeof record);
  for (std::string_view part : {text, raw.message, raw.moduleName, raw.sourceFile,
                                std::string_view(raw.processName), std::string_view(raw.threadName)}) {
    WriteTextCut(*this, part);
  }
  if (record.hexSize != 0) {
    const uint32_t room = DataAreaBytes() - Cursor();
    if (room > sizeof(uint32_t)) {
      const uint32_t most = room - sizeof(uint32_t);
      WriteRecord(raw.hexData, record.hexSize < most ? record.hexSize : most);
    }
  }
  EndData();
  return SendAndWait(kServiceWaitMs);
}

void CLogFileService::Stop() {
  if (!m_active) return;
  {
    CChannelLock lock(*this);
    if (lock.Held()) {
      const int32_t server = m_serverSlot.load(std::memory_order_acquire);
      if (server < 0) {
        {
          std::lock_guard<std::recursive_mutex> guard(m_manager->m_lock);
          m_manager->CloseLogFile();
        }
        HandOverRecord record{};
        record.count = ListClients(record.slots);
        record.nextLineNumber = m_manager->m_lineCounter.fetch_add(1);
        record.elapsedTicks = log_calls().tick() - m_manager->m_startClock.load();
        for (uint32_t i = 0; i < record.count; ++i) {
          if (BeginRequest(kCmdHandOver, record.slots[i])) {
            PutData(&record, sizeof record);
            SendAndWaitAck(kServiceWaitMs);
          }
        }
      } else if (BeginRequest(kCmdDetach, static_cast<uint32_t>(server))) {
        SendAndWaitAck(kServiceWaitMs);
      }
      const int32_t monitor = m_monitorSlot.load(std::memory_order_acquire);
      if (monitor >= 0) {
        if (BeginRequest(kCmdLeave, static_cast<uint32_t>(monitor))) SendAndWaitAck(kServiceWaitMs);
        Disconnect(monitor);
        m_monitorSlot.store(-1, std::memory_order_release);
      }
    }
  }
  m_stopping.store(true);
  Close();
  // A handler left running by Close still uses the manager: wait for it. Handlers
  // wait for nothing but the manager lock, which this thread does not hold.
  while (m_handlers.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  m_serverSlot.store(-1, std::memory_order_release);
  m_monitorSlot.store(-1, std::memory_order_release);
  m_active = false;
  m_published = false;
}

}  // namespace vek::log
