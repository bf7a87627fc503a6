// The shared log-file service's command table and handlers. They run on the
// channel's receive thread, beside the process's own logging threads, and take
// the manager lock for what they read or write of the manager. Whatever another
// process sent is checked before use: a line or a stamp only for a client of this
// process, a hand-over only from this process's server, monitor questions only
// from the monitor named in the cell.
#include <cstring>
#include <filesystem>
#include <string>

#include "Engine/Include/RmPrintf.h"
#include "logman/LogCalls.h"
#include "logman/LogFileService.h"
#include "logman/LogManager.h"
#include "logman/LogServiceWords.h"
#include "platform/ProcessInfo.h"

namespace vek::log {

struct LogServiceHandlers {
  // Counts a running handler, so that Stop can wait for it; a handler that starts
  // once Stop has begun does nothing.
  class Scope {
   public:
    explicit Scope(CMsgChannel* endpoint) : m_service(static_cast<CLogFileService*>(endpoint)) {
      m_service->m_handlers.fetch_add(1);
      m_live = !m_service->m_stopping.load() && m_service->m_manager != nullptr;
    }
    ~Scope() { m_service->m_handlers.fetch_sub(1); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool Live() const noexcept { return m_live; }
    CLogFileService& Service() const noexcept { return *m_service; }
    CLogManager& Manager() const noexcept { return *m_service->m_manager; }

   private:
    CLogFileService* m_service;
    bool m_live;
  };

  // The source slot of a request, when it is a slot of the area other than the own.
  static bool Source(const ChannelMailbox* box, const CLogFileService& service, uint32_t* source) {
    *source = box->source;
    return *source < kLogSlots && static_cast<int32_t>(*source) != service.OwnSlot();
  }

  // The source slot of a request from the monitor named in the cell.
  static bool FromMonitor(const ChannelMailbox* box, const CLogFileService& service, uint32_t* source) {
    return Source(box, service, source) && LoadInfoWord(static_cast<uint32_t*>(service.Cell())) == *source;
  }

  // A live request from a client of this process, while it is a server.
  static bool FromOwnClient(const Scope& scope, const ChannelMailbox* box) {
    return scope.Live() && !scope.Service().IsClient() && scope.Service().IsOwnClient(box->source);
  }

  // The log file name as a joining process must use it: absolute, so that the
  // same file is meant whatever the joining process's current folder.
  static std::string SharedName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return name;
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return name;
    std::string folder = here.string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    folder += name;  // appends only: the C++ runtime exports string operator+
    return folder;
  }

  static int OnAttach(ChannelMailbox* box, CMsgChannel* endpoint, void* input, void* output) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    if (!scope.Live() || service.IsClient() || !Source(box, service, &source)) return 0;
    const auto slot = static_cast<int32_t>(source);
    auto* info = static_cast<LogSlotInfo*>(service.SlotPayload(slot));
    if (service.IsConnected(slot) && info != nullptr && (LoadInfoWord(&info->roleFlags) & kRoleClient) != 0) {
      return 0;
    }
    uint32_t pid = 0;
    std::memcpy(&pid, input, sizeof pid);
    // The process id must be the one the channel recorded for the requesting slot.
    const ChannelSlot* record = service.SlotRecord(slot);
    if (record == nullptr || LoadInfoWord(&record->processId) != pid) return 0;
    if (!service.Connect(slot)) return 0;
    const std::string name = SharedName(scope.Manager().LogFileName());
    const size_t room = service.Geometry().mappingBytes;
    const size_t n = name.size() < room ? name.size() : room - 1;
    std::memcpy(output, name.data(), n);
    static_cast<char*>(output)[n] = '\0';
    char line[96];
    sprintf_r(line, sizeof line, "<LOG_SYS> New client (PID %u) attached to (PID %u).\n", pid,
              static_cast<unsigned>(platform::current_process_id()));
    scope.Manager().WriteLine(line);
    return 1;
  }

  static int OnLineStamp(ChannelMailbox* box, CMsgChannel* endpoint, void*, void* output) {
    Scope scope(endpoint);
    if (!FromOwnClient(scope, box)) return 0;
    const CLogManager::LineStamp stamp = scope.Manager().LocalLineStamp();
    const uint32_t words[2] = {stamp.elapsedTicks, stamp.lineNumber};
    std::memcpy(output, words, sizeof words);
    return 1;
  }

  static int OnWriteLine(ChannelMailbox* box, CMsgChannel* endpoint, void* input, void*) {
    Scope scope(endpoint);
    if (!FromOwnClient(scope, box)) return 0;
    scope.Manager().WriteLine(static_cast<const char*>(input));
    return 1;
  }

  static int OnHandOver(ChannelMailbox* box, CMsgChannel* endpoint, void* input, void*) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    if (!scope.Live() || !Source(box, service, &source)) return 0;
    // Only the server this process sends to may hand its file over.
    if (static_cast<int32_t>(source) != service.ServerSlot()) return 0;
    HandOverRecord record;
    std::memcpy(&record, input, sizeof record);
    if (record.count == 0 || record.count > kLogSlots) return 0;
    for (uint32_t i = 0; i < record.count; ++i) {
      if (record.slots[i] >= kLogSlots) return 0;
    }
    service.Disconnect(static_cast<int32_t>(source));
    const auto first = static_cast<int32_t>(record.slots[0]);
    if (first != service.OwnSlot()) {
      service.Connect(first);
      service.SetOwnServerSlot(record.slots[0]);
      service.m_serverSlot.store(first, std::memory_order_release);
      return 1;
    }
    for (uint32_t i = 1; i < record.count; ++i) service.Connect(static_cast<int32_t>(record.slots[i]));
    service.SetOwnServerSlot(kNoSlot);
    service.SetRoleFlags(kRoleServer, kRoleClient);
    // Under the manager lock, so that no line of this process falls between the
    // new counters and the new-server line; the counters are in place before the
    // logging threads can see that this process is no longer a client.
    CLogManager& manager = scope.Manager();
    std::lock_guard<std::recursive_mutex> guard(manager.m_lock);
    manager.TakeOverCounters(record.nextLineNumber, record.elapsedTicks);
    service.m_serverSlot.store(-1, std::memory_order_release);
    char line[64];
    sprintf_r(line, sizeof line, "<LOG_SYS> New log file server: (PID %u).\n",
              static_cast<unsigned>(platform::current_process_id()));
    manager.WriteLine(line);
    return 1;
  }

  static int OnDetach(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
    Scope scope(endpoint);
    uint32_t source = 0;
    if (!scope.Live() || !Source(box, scope.Service(), &source)) return 0;
    scope.Service().Disconnect(static_cast<int32_t>(source));
    return 1;
  }

  static int OnModuleInfo(ChannelMailbox* box, CMsgChannel* endpoint, void* input, void*) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    if (!scope.Live() || !FromMonitor(box, service, &source)) return 0;
    uint32_t id = 0;
    std::memcpy(&id, input, sizeof id);
    CLogManager& manager = scope.Manager();
    std::lock_guard<std::recursive_mutex> guard(manager.m_lock);
    for (const auto& definition : manager.m_moduleDefinitions) {
      if (definition->id != id) continue;
      const uint32_t words[4] = {definition->level.load(), definition->state.load(), definition->output.load(),
                                 definition->assertState.load()};
      service.BeginData();
      for (uint32_t word : words) service.WriteRecord(&word, sizeof word);
      service.WriteTextRecord(definition->name.c_str(), definition->name.size());
      service.EndData();
      return 1;
    }
    return 0;
  }

  static int OnModuleIds(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    if (!scope.Live() || !FromMonitor(box, service, &source)) return 0;
    CLogManager& manager = scope.Manager();
    std::lock_guard<std::recursive_mutex> guard(manager.m_lock);
    service.BeginData();
    const auto count = static_cast<uint32_t>(manager.m_moduleDefinitions.size());
    service.WriteRecord(&count, sizeof count);
    for (const auto& definition : manager.m_moduleDefinitions) {
      service.WriteRecord(&definition->id, sizeof definition->id);
    }
    service.EndData();
    return 1;
  }

  static int OnMonitorLinked(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    // The slot checked is the slot kept: the mailbox may change under a second read.
    if (!scope.Live() || !FromMonitor(box, service, &source)) return 0;
    service.Connect(static_cast<int32_t>(source));
    service.SetRoleFlags(kRoleMonitorLinked, 0);
    service.m_monitorSlot.store(static_cast<int32_t>(source), std::memory_order_release);
    return 1;
  }

  static int OnMonitorUnlinked(ChannelMailbox* box, CMsgChannel* endpoint, void*, void*) {
    Scope scope(endpoint);
    CLogFileService& service = scope.Service();
    uint32_t source = 0;
    if (!scope.Live() || !Source(box, service, &source)) return 0;
    if (static_cast<int32_t>(source) != service.MonitorSlot()) return 0;
    // A monitor waiting for the reply must still be reachable to get it.
    if (box->mode == kChannelAckFirst) service.Disconnect(static_cast<int32_t>(source));
    service.SetRoleFlags(0, kRoleMonitorLinked);
    service.m_monitorSlot.store(-1, std::memory_order_release);
    return 1;
  }
};

extern const ChannelCommand g_LogServiceCommands[] = {
    {kCmdAttach, 4, kChannelText, &LogServiceHandlers::OnAttach, nullptr},
    {kCmdLineStamp, 0, 8, &LogServiceHandlers::OnLineStamp, nullptr},
    {kCmdWriteLine, kChannelText, 0, &LogServiceHandlers::OnWriteLine, nullptr},
    {kCmdHandOver, sizeof(HandOverRecord), 0, &LogServiceHandlers::OnHandOver, nullptr},
    {kCmdDetach, 0, 0, &LogServiceHandlers::OnDetach, nullptr},
    {kCmdMonitorLinked, 0, 0, &LogServiceHandlers::OnMonitorLinked, nullptr},
    {kCmdMonitorUnlinked, 0, 0, &LogServiceHandlers::OnMonitorUnlinked, nullptr},
    {kCmdModuleIds, 0, 0, &LogServiceHandlers::OnModuleIds, nullptr},
    {kCmdModuleInfo, 4, 0, &LogServiceHandlers::OnModuleInfo, nullptr},
    {-1, 0, 0, nullptr, nullptr},
};

}  // namespace vek::log
