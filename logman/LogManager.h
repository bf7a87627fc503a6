// The log manager: the one process-wide object behind all logging. It owns the
// configuration records, the log file and its lock, the thread names, and the
// map of modules handed out.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LogMan.h"
#include "logman/LogConfig.h"
#include "logman/LogFileService.h"
#include "logman/LogParam.h"

namespace vek::log {

class CLogModule;

class CLogManager final : public ILogMan {
 public:
  CLogManager();

  // Adds a reference unless the count already reached 0 (the manager is going away).
  bool TryAddRef() noexcept;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT LoadConfig(const char* iniPath) override;
  HRESULT CreateModule(const char* name, ILogModule** module) override;
  HRESULT CreateObjDump(const char* name, IObjDump** dump) override;
  HRESULT CreateGrDump(const char* name, IGrDump** dump) override;
  HRESULT Enable() override;
  HRESULT Disable() override;
  HRESULT SetLogFileName(const char* path) override;

  // Takes the log file name without truncating or opening it: later lines are
  // appended. Used when another process serves the file.
  HRESULT AdoptLogFileName(const char* path);
  // Continues the numbering and the clock of another writer of the same file.
  void TakeOverCounters(uint32_t lineNumber, uint32_t elapsedTicks);

  bool Enabled() const noexcept { return m_enabled.load(std::memory_order_relaxed); }
  bool Loaded() const noexcept { return m_loaded.load(std::memory_order_acquire); }
  bool PointerDump() const noexcept { return m_pointerDump.load(std::memory_order_relaxed); }
  int32_t LineLength() const noexcept { return m_lineLength.load(std::memory_order_relaxed); }

  // The executable's full path, cached; with strip, only its name up to the first '.'.
  std::string GetProcessName(bool strip);
  // The executable's file name (after the last '/'), fixed when the configuration
  // loads (modules exist only after that).
  const std::string& ProcessFileName() const noexcept { return m_processFileName; }
  // Folder part of the log file name, fixed once first asked for.
  const char* GetLogDirectory();

  struct LineStamp {
    uint32_t elapsedTicks;
    uint32_t lineNumber;
  };
  // A client of a log file server takes its stamps from the server; when the
  // server does not answer, and in every other process, from LocalLineStamp.
  LineStamp NextLineStamp() noexcept;
  // The own counters: the line counter taken and incremented in one step, and the
  // ticks since the start clock.
  LineStamp LocalLineStamp() noexcept;

  // The calling thread's name (threads without one are named "TH_<n>" in order of
  // first use); "UNKNOWN" when it cannot be stored.
  std::string GetThreadName(uint32_t threadId);
  // The calling thread's name as GetThreadName gives it, cached per thread until
  // a thread of the process is renamed. The text stays valid on this thread until
  // its next call.
  std::string_view CurrentThreadName();
  HRESULT SetThreadName(const char* name);

  // Writes one finished text to the log file under the manager lock, indented by
  // the open indenting markers; dropped while disabled or when the file cannot be opened.
  void WriteLine(std::string_view text);
  HRESULT OpenLogFile();
  HRESULT WriteHeader();
  // Changes the indent depth (open indenting markers); never below 0.
  void AddIndent(int delta) noexcept;

  // Called by a module whose last reference went: it leaves the map.
  void ModuleReleased(CLogModule* module);

  // Exit line and service stop, run once before the manager goes away.
  void Shutdown();
  // Shuts down and marks the manager detached: it stays silent from now on.
  void ShutdownForUnload();

  // Read-only views for the shared log-file service and tests.
  std::string LogFileName();
  uint32_t LineCounter() const noexcept { return m_lineCounter.load(); }
  std::vector<uint32_t> ModuleIds();
  // The shared log-file service (idle unless multiprocess logging is on).
  CLogFileService& Service() noexcept { return m_service; }

 private:
  friend class CLogFileService;
  friend struct LogServiceHandlers;

  ~CLogManager();

  void Commit(CLogConfig& config);
  // CreateObjDump and CreateGrDump: a dump writer for the definition of name,
  // queried as iid into *out.
  HRESULT CreateDump(const char* name, REFIID iid, void** out);
  ConfigContext MakeConfigContext(const std::string& iniPath);
  void CloseLogFile() noexcept;
  void CacheProcessPath();
  // "<LOG_SYS> what: <executable> (PID <n>)" and a line feed.
  std::string ProcessLine(const char* what);
  void WriteIndented(std::string_view text);

  std::atomic<uint32_t> m_refs{1};
  std::string m_logDirectory;
  bool m_logDirectorySet = false;
  std::string m_logFileName;
  std::string m_iniPath;
  std::string m_processPath;
  std::string m_processFileName;
  std::atomic<bool> m_loaded{false};
  bool m_closeFile = false;
  bool m_appendFile = false;
  bool m_multiProcess = false;
  bool m_firstOpenPending = true;
  std::atomic<bool> m_enabled{true};
  FILE* m_file = nullptr;
  std::atomic<int32_t> m_lineLength{200};
  std::atomic<uint32_t> m_startClock;
  std::atomic<uint32_t> m_lineCounter{0};
  uint32_t m_xmlOptions = 0;
  std::atomic<int32_t> m_indentDepth{0};
  std::vector<DumpDefinition> m_dumpDefinitions;
  std::vector<std::unique_ptr<CLogParam>> m_moduleDefinitions;
  std::unique_ptr<CLogParam> m_global;
  std::mutex m_threadNamesLock;  // guards m_threadNames only; taken inside m_lock, never around it
  std::unordered_map<uint32_t, std::string> m_threadNames;
  std::atomic<uint64_t> m_threadNamesGeneration{0};  // advanced by every rename
  const uint64_t m_serial;  // tells managers apart in per-thread caches (addresses are reused)
  std::recursive_mutex m_lock;
  std::map<std::string, CLogModule*> m_modules;
  std::atomic<bool> m_pointerDump{true};
  bool m_shutDown = false;
  bool m_detached = false;
  // Last, so that it goes first: its receive thread calls into the members above.
  CLogFileService m_service;
};

}  // namespace vek::log
