// The log manager object: references, configuration loading, module creation and
// the log file name.
#include "logman/LogManager.h"

#include <cstring>

#include "logman/LogCalls.h"
#include "logman/LogFolders.h"
#include "logman/LogModule.h"
#include "logman/LogSingleton.h"
#include "logman/LogText.h"
#include "platform/ProcessInfo.h"

namespace vek::log {

namespace {
// Reads the log configuration, hands out the modules that write lines, and keeps what those lines
// share: file name, numbering, clock and indent depth. LoadConfig parses into a local
// configuration and commits it under the manager lock; once the loaded flag is set, CreateModule
// starts to answer. Each module holds a reference on the manager, while the module map holds plain
// pointers, so a module has to leave the map before it is deleted. The last Release takes the
// manager out of the singleton, writes the exit line and deletes it.
std::atomic<uint64_t> g_nextManagerSerial{1};
}  // namespace

CLogManager::CLogManager()
    : m_startClock(log_calls().tick()),
      m_global(std::make_unique<CLogParam>()),
      m_serial(g_nextManagerSerial.fetch_add(1, std::memory_order_relaxed)) {}

CLogManager::~CLogManager() {
  CloseLogFile();
  ClearSingletonIf(this);
}

// The count is raised by compare-and-exchange, because a plain increment could turn 0 into 1 while
// Release is already destroying the object. A failed exchange reloads count, so the test for 0 is
// repeated on the fresh value.
bool CLogManager::TryAddRef() noexcept {
  uint32_t count = m_refs.load(std::memory_order_relaxed);
  while (count != 0) {
    if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

HRESULT CLogManager::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_FAIL;
  if (riid == IID_IUnknown || riid == IID_ILogMan) {
    AddRef();
    *object = static_cast<ILogMan*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t CLogManager::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CLogManager::Release() {
  uint32_t count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // Nobody can take a new reference now (TryAddRef refuses 0), so shutting down
    // and destroying cannot race with a new user.
    ClearSingletonIf(this);
    Shutdown();
    delete this;
  }
  return count;
}

void CLogManager::Shutdown() {
  bool stopService = false;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_shutDown) return;
    m_shutDown = true;
    if (Loaded()) {
      // A client sends this line to its server, before it detaches.
      WriteLine(ProcessLine("Process exit"));
      stopService = m_multiProcess;
    }
  }
  // Outside the manager lock: the service waits for its receive thread, whose
  // handlers take that lock.
  if (stopService) m_service.Stop();
}

// Takes the full executable path, giving for example "<LOG_SYS> Process exit: /opt/app/tool (PID
// 42)". GetProcessName locks again under Shutdown's guard, which works because the lock is
// recursive.
std::string CLogManager::ProcessLine(const char* what) {
  return concat({"<LOG_SYS> ", what, ": ", GetProcessName(false), " (PID ",
                 std::to_string(platform::current_process_id()), ")\n"});
}

void CLogManager::ShutdownForUnload() {
  Shutdown();
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // From here on CreateModule fails and Enable leaves the log switched off.
  m_detached = true;
  m_enabled.store(false);
  CloseLogFile();
}

ConfigContext CLogManager::MakeConfigContext(const std::string& iniPath) {
  ConfigContext context;
  context.libraryFolder = LibraryFolder();
  context.userFolder = UserDataFolder();
  size_t cut = iniPath.find_last_of("/\\");
  // The separator stays in the folder: "/etc/app/log.ini" gives "/etc/app/", and a bare file name
  // gives an empty folder.
  context.iniFolder = cut == std::string::npos ? std::string() : iniPath.substr(0, cut + 1);
  context.processBaseName = GetProcessName(true);
  context.processId = platform::current_process_id();
  return context;
}

HRESULT CLogManager::LoadConfig(const char* iniPath) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (Loaded()) return S_OK;
  if (iniPath == nullptr) return E_FAIL;
  try {
    std::string path = iniPath;
    if (path.find_first_of("/\\") == std::string::npos) path = concat({LibraryFolder(), path});
    m_iniPath = iniPath;
    m_processPath.clear();
    CacheProcessPath();
    CLogConfig config;
    HRESULT hr = ParseConfigFile(path.c_str(), MakeConfigContext(path), config, nullptr);
    if (FAILED(hr)) return hr;
    Commit(config);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  m_loaded.store(true, std::memory_order_release);
  if (m_multiProcess) {
    m_service.Start(this);
    m_service.Join();
    m_service.LinkMonitor();
  }
  WriteHeader();
  return S_OK;
}

void CLogManager::Commit(CLogConfig& config) {
  // A file opened under a name given before loading is not the configured one.
  CloseLogFile();
  m_logFileName = std::move(config.logFileName);
  m_closeFile = config.closeFile;
  m_appendFile = config.appendFile;
  m_multiProcess = config.multiProcess;
  m_pointerDump.store(config.pointerDump);
  m_lineLength.store(config.lineLength);
  m_xmlOptions = config.xmlOptions;
  if (config.setsEnabled) m_enabled.store(true);
  m_global = std::move(config.global);
  m_moduleDefinitions = std::move(config.modules);
  m_dumpDefinitions = std::move(config.dumps);
  m_firstOpenPending = true;
}

HRESULT CLogManager::CreateModule(const char* name, ILogModule** module) {
  if (module == nullptr) return E_FAIL;
  *module = nullptr;
  if (name == nullptr) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!Loaded() || m_detached) return E_FAIL;
  try {
    std::string key = lower_ascii(name);
    CLogParam* param = nullptr;
    for (auto& definition : m_moduleDefinitions) {
      if (lower_ascii(definition->name) == key) {
        param = definition.get();
        break;
      }
    }
    // An inactive module is reported as success with a null pointer, so callers must test the
    // pointer as well as the result.
    if (param != nullptr && param->state.load() == kStateInactive) return S_OK;
    if (param == nullptr) {
      if (!m_global->autoCreateModules) return E_FAIL;
      auto created = std::make_unique<CLogParam>();
      // The name is set after the copy, so the global record cannot replace it.
      created->FillFrom(*m_global);
      created->name = name;
      // The list holds owning pointers, so the record keeps its address when the list grows and
      // modules can keep using param.
      param = created.get();
      m_moduleDefinitions.push_back(std::move(created));
    }
    auto found = m_modules.find(key);
    // The pointer is still valid even at count 0, because the releasing thread must pass
    // ModuleReleased, and so this lock, before it deletes the module.
    if (found != m_modules.end() && found->second->TryAddRef()) {
      *module = found->second;
      return S_OK;
    }
    // Absent, or its last reference is being released: a new module takes the entry.
    CLogModule* created = new CLogModule(this, param, key);
    m_modules[key] = created;
    *module = created;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CLogManager::ModuleReleased(CLogModule* module) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  auto found = m_modules.find(module->Key());
  // The entry may already belong to a newer module under the same key; comparing the pointers
  // keeps that one in the map.
  if (found != m_modules.end() && found->second == module) m_modules.erase(found);
}

HRESULT CLogManager::Enable() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_detached) m_enabled.store(true);
  return S_OK;
}

HRESULT CLogManager::Disable() {
  m_enabled.store(false);
  return S_OK;
}

HRESULT CLogManager::SetLogFileName(const char* path) {
  if (path == nullptr) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  try {
    CloseLogFile();
    m_logFileName = path;
    m_firstOpenPending = true;
    // Opened at once, so the caller learns here whether the new name works.
    return OpenLogFile();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CLogManager::AdoptLogFileName(const char* path) {
  if (path == nullptr) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  try {
    CloseLogFile();
    m_logFileName = path;
    m_firstOpenPending = false;
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CLogManager::TakeOverCounters(uint32_t lineNumber, uint32_t elapsedTicks) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_lineCounter.store(lineNumber);
  m_firstOpenPending = false;
  // Sets the start back by the time already elapsed: at tick 10000 with 4000 elapsed it becomes
  // 6000, and a line at tick 10500 is stamped 4500.
  m_startClock.store(log_calls().tick() - elapsedTicks);
}

void CLogManager::CacheProcessPath() {
  if (!m_processPath.empty()) return;
  m_processPath = platform::executable_path();
  size_t slash = m_processPath.find_last_of("/\\");
  m_processFileName = slash == std::string::npos ? m_processPath : m_processPath.substr(slash + 1);
}

std::string CLogManager::GetProcessName(bool strip) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  CacheProcessPath();
  if (!strip) return m_processPath;
  size_t slash = m_processPath.find_last_of("/\\");
  std::string base = slash == std::string::npos ? m_processPath : m_processPath.substr(slash + 1);
  // Cuts at the first dot: "/opt/app/tool.v2.bin" gives "tool".
  size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  return base;
}

const char* CLogManager::GetLogDirectory() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_logDirectorySet) {
    size_t cut = m_logFileName.find_last_of("/\\");
    m_logDirectory = cut == std::string::npos ? std::string() : m_logFileName.substr(0, cut + 1);
    // An empty folder is not fixed, so a later call tries again; once a folder is found, later
    // changes of the file name do not alter it.
    m_logDirectorySet = !m_logDirectory.empty();
  }
  return m_logDirectory.c_str();
}

CLogManager::LineStamp CLogManager::NextLineStamp() noexcept {
  if (m_service.IsClient()) {
    uint32_t stamp[2];
    if (m_service.GetLineStamp(stamp)) return LineStamp{stamp[0], stamp[1]};
  }
  return LocalLineStamp();
}

CLogManager::LineStamp CLogManager::LocalLineStamp() noexcept {
  LineStamp stamp;
  stamp.lineNumber = m_lineCounter.fetch_add(1, std::memory_order_relaxed);
  stamp.elapsedTicks = log_calls().tick() - m_startClock.load(std::memory_order_relaxed);
  return stamp;
}

void CLogManager::AddIndent(int delta) noexcept {
  int32_t depth = m_indentDepth.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = depth + delta;
    // Depth 1 with delta -3 ends at 0. When another thread changed the depth meanwhile, the loop
    // computes again from the new value.
    if (next < 0) next = 0;
  } while (!m_indentDepth.compare_exchange_weak(depth, next, std::memory_order_relaxed));
}

std::string CLogManager::LogFileName() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_logFileName;
}

std::vector<uint32_t> CLogManager::ModuleIds() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::vector<uint32_t> ids;
  for (auto& definition : m_moduleDefinitions) ids.push_back(definition->id);
  return ids;
}

}  // namespace vek::log
