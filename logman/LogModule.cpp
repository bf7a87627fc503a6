// The log module: references, thread records, the module lock, timers, lines
// and the printf-style operations.
#include "logman/LogModule.h"

#include <cstring>
#include <ctime>

#include "RmMemLeak.h"
#include "logman/LineAssembly.h"
#include "logman/LogCalls.h"
#include "logman/LogManager.h"
#include "logman/LogText.h"
#include "logman/PointerFormat.h"
#include "platform/ProcessInfo.h"
#include "runtime/RmReport.h"

namespace vek::log {

namespace {

// Bytes of a formatted text (message, prefix, hex head).
constexpr size_t kTextBytes = 2000;

std::atomic<uint64_t> g_nextRecordSerial{1};
std::atomic<uint64_t> g_nextModuleSerial{1};

// The record the calling thread last used, by module serial and thread id (a
// forked child has a new id). Only the thread itself removes its record
// (ForgetThread), and a destroyed module's serial never comes back, so a hit
// needs no lock. Trivially destructible: readable to the end.
struct RecordCache {
  uint64_t module = 0;
  uint32_t threadId = 0;
  CThreadData* rec = nullptr;
};
thread_local RecordCache t_recordCache;

uint32_t tick() noexcept { return log_calls().tick(); }

// Starting a timer that already runs moves its start to now; the accumulated time stays as it is.
void start_timer(LogTimer& timer) noexcept {
  timer.start.store(tick(), std::memory_order_relaxed);
  timer.running.store(true, std::memory_order_relaxed);
}

void stop_timer(LogTimer& timer) noexcept {
  // The exchange lets one stop per start add its interval; a further stop changes nothing. Running
  // from 100 to 130 and again from 200 to 250 accumulates 80.
  if (!timer.running.exchange(false, std::memory_order_relaxed)) return;
  timer.accumulated.fetch_add(tick() - timer.start.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
  timer.start.store(0, std::memory_order_relaxed);
}

void reset_timer(LogTimer& timer) noexcept {
  timer.running.store(false, std::memory_order_relaxed);
  timer.accumulated.store(0, std::memory_order_relaxed);
  timer.start.store(0, std::memory_order_relaxed);
}

// Manipulator of a printf-style level, and the level of a level manipulator.
ELogManip manip_of_level(int level) noexcept {
  // Any level outside 1 to 5 counts as trace, so callers may pass 0 or 9 without an error.
  switch (level) {
    case 1:
      return lmFatalError;
    case 2:
      return lmError;
    case 3:
      return lmAssert;
    case 4:
      return lmEvent;
    case 5:
      return lmWarning;
    default:
      return lmTrace;
  }
}

// Gives 0 for a manipulator that is not a level. Chained after manip_of_level it brings any number
// into the range 1 to 6: 4 stays 4, while 9 becomes 6.
uint32_t level_of_manip(int manip) noexcept {
  switch (manip) {
    case lmFatalError:
      return 1;
    case lmError:
      return 2;
    case lmEvent:
      return 4;
    case lmWarning:
      return 5;
    case lmAssert:
      return 3;
    case lmTrace:
      return 6;
    default:
      return 0;
  }
}

// One text buffer per thread, so a line costs no allocation once the buffer has
// grown. A line written while another is on its way out of the same thread, or
// after the thread's buffer is gone (lines during unload), uses the caller's.
struct ThreadLineBuffer {
  std::string* text = nullptr;
  bool inUse = false;
  bool gone = false;
};
thread_local ThreadLineBuffer t_lineBuffer;  // trivially destructible: readable to the end

// Its destructor runs when the thread ends; it frees the buffer and sets gone, which sends later
// lines of that thread to the caller's string.
struct ThreadLineBufferOwner {
  ~ThreadLineBufferOwner() {
    delete t_lineBuffer.text;
    t_lineBuffer.text = nullptr;
    t_lineBuffer.gone = true;
  }
};

// Lends the thread's buffer for one line and marks it in use until destruction. The fallback
// string must outlive this object.
class CLineBuffer {
 public:
  explicit CLineBuffer(std::string& fallback) : m_text(&fallback) {
    ThreadLineBuffer& b = t_lineBuffer;
    if (b.inUse || b.gone) return;
    if (b.text == nullptr) {
      // Constructed when control first gets here, so a thread that writes no line registers no
      // cleanup.
      thread_local ThreadLineBufferOwner owner;
      b.text = new std::string();
    }
    b.inUse = true;
    m_text = b.text;
    m_owned = true;
  }
  ~CLineBuffer() {
    if (!m_owned) return;
    t_lineBuffer.inUse = false;
    // Clearing a string would normally keep its capacity; swapping with an empty one frees it, so
    // a single huge line does not tie up memory for the thread's lifetime.
    if (m_text->capacity() > 65536) std::string().swap(*m_text);
  }
  CLineBuffer(const CLineBuffer&) = delete;
  CLineBuffer& operator=(const CLineBuffer&) = delete;
  std::string& text() noexcept { return *m_text; }

 private:
  std::string* m_text;
  bool m_owned = false;
};

}  // namespace

CLogModule::CLogModule(CLogManager* manager, CLogParam* param, std::string key)
    : m_manager(manager),
      m_param(param),
      m_key(std::move(key)),
      m_serial(g_nextModuleSerial.fetch_add(1, std::memory_order_relaxed)) {
  m_manager->AddRef();
}

CLogModule::~CLogModule() {
  // A line still open here belongs to a caller that released the module under it;
  // give the lock back so the next module of this definition can write.
  for (auto& rec : m_records) {
    m_param->lock->Release(rec->serial);
    CloseMarkers(*rec);
  }
}

bool CLogModule::TryAddRef() noexcept {
  uint32_t count = m_refs.load(std::memory_order_relaxed);
  while (count != 0) {
    if (m_refs.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

HRESULT CLogModule::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_FAIL;
  if (riid == IID_IUnknown || riid == IID_ILogModule) {
    AddRef();
    *object = static_cast<ILogModule*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

uint32_t CLogModule::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t CLogModule::Release() {
  uint32_t count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    // The pointer is copied because the member is gone after the delete. The module leaves the map
    // first, so CreateModule cannot find a deleted object, and the manager is released last,
    // because that may destroy the definition the module's destructor still uses.
    CLogManager* manager = m_manager;
    manager->ModuleReleased(this);
    delete this;
    manager->Release();
  }
  return count;
}

uint32_t CLogModule::LineLevelOf(int level) noexcept { return level_of_manip(manip_of_level(level)); }

uint32_t CLogModule::LevelOfManip(int manipulator) noexcept { return level_of_manip(manipulator); }

bool CLogModule::Active() const noexcept {
  return m_param->state.load(std::memory_order_relaxed) == kStateActive && m_manager->Enabled();
}

// Lower numbers are more severe: with the threshold at 5, level 2 passes and level 6 does not.
bool CLogModule::Passes(uint32_t level) const noexcept {
  return level <= m_param->level.load(std::memory_order_relaxed) && Active();
}

CThreadData* CLogModule::FindRecord() noexcept {
  uint32_t tid = platform::cached_thread_id();
  RecordCache& cache = t_recordCache;
  if (cache.module == m_serial && cache.threadId == tid) return cache.rec;
  std::lock_guard<std::mutex> guard(m_recordsLock);
  for (auto& rec : m_records) {
    if (rec->threadId == tid) {
      cache = RecordCache{m_serial, tid, rec.get()};
      return rec.get();
    }
  }
  return nullptr;
}

CThreadData* CLogModule::FindOrCreateRecord() noexcept {
  CThreadData* found = FindRecord();
  if (found != nullptr) return found;
  uint32_t tid = platform::cached_thread_id();
  std::lock_guard<std::mutex> guard(m_recordsLock);
  try {
    auto rec = std::make_unique<CThreadData>();
    rec->threadId = tid;
    rec->serial = g_nextRecordSerial.fetch_add(1, std::memory_order_relaxed);
    rec->level = m_param->defaultLevel;
    m_records.push_back(std::move(rec));
    t_recordCache = RecordCache{m_serial, tid, m_records.back().get()};
    return m_records.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Waits in steps until the lock is acquired or the wait ends in something other than a timeout, so
// there is no overall deadline. In the second case the error line goes straight to the manager,
// which needs no module lock, and both callers carry on without it.
bool CLogModule::WaitLock(uint64_t owner) {
  CModuleLock& lock = *m_param->lock;
  LockWait wait = log_calls().acquire_for(lock, owner, 1000);
  while (wait == LockWait::kTimeout) wait = log_calls().acquire_for(lock, owner, 100);
  if (wait == LockWait::kAcquired) return true;
  m_manager->WriteLine("<LOG_SYS> Synchronization error!!!\n");
  return false;
}

void CLogModule::BeginRecord(CThreadData& rec) {
  rec.text.clear();
  rec.sourceFile.clear();
  rec.sourceLine = 0;
  rec.sourceState = 0;
  rec.level = m_param->defaultLevel;
  // Set before waiting for the lock, so EndRecord still writes the line when the wait failed.
  rec.open = true;
  // A thread that begins again while its own line is open restarts that line.
  if (m_param->lock->IsHeldBy(rec.serial)) return;
  if (!WaitLock(rec.serial)) return;
  try {
    held_lines::Add(m_param->lock, rec.serial);
  } catch (const std::bad_alloc&) {
    // Still released by lmEnd or ForgetThread; only a thread ending mid-line would keep it.
  }
}

void CLogModule::EndRecord(CThreadData* rec) {
  // Only an open line is written; an end without one repeats nothing and releases nothing.
  if (rec == nullptr || !rec->open) return;
  rec->open = false;
  // LogLine checks the level again, so a line above the threshold is dropped here, yet the lock
  // below is still released. Writing comes before the release, so another thread's line cannot get
  // in between.
  LogLine(static_cast<int>(rec->level), rec->sourceFile.c_str(), static_cast<int32_t>(rec->sourceLine),
          rec->text.c_str());
  if (m_param->lock->Release(rec->serial)) held_lines::Remove(m_param->lock.get(), rec->serial);
}

// When memory runs out the piece is left out and the text collected so far stays intact.
void CLogModule::AppendText(CThreadData& rec, const char* text, size_t n) {
  try {
    rec.text.append(text, n);
  } catch (const std::bad_alloc&) {
  }
}

HRESULT CLogModule::ForgetThread() {
  std::unique_ptr<CThreadData> gone;
  uint32_t tid = platform::cached_thread_id();
  if (t_recordCache.module == m_serial) t_recordCache = RecordCache{};
  {
    std::lock_guard<std::mutex> guard(m_recordsLock);
    for (size_t i = 0; i < m_records.size(); ++i) {
      if (m_records[i]->threadId == tid) {
        gone = std::move(m_records[i]);
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (gone && m_param->lock->Release(gone->serial)) held_lines::Remove(m_param->lock.get(), gone->serial);
  if (gone) CloseMarkers(*gone);
  return S_OK;
}

// Runs fn while holding the definition's lock, so a settings change waits until another thread's
// open line is finished. When the lock cannot be had, fn runs all the same.
template <typename Fn>
HRESULT CLogModule::WithParamLock(Fn fn) {
  // A thread inside its own line already holds the lock and must not wait for it.
  CThreadData* rec = FindRecord();
  if (rec != nullptr && m_param->lock->IsHeldBy(rec->serial)) {
    fn();
    return S_OK;
  }
  // The calling thread may have no record here, so a fresh serial stands in as owner for this one
  // change.
  uint64_t owner = g_nextRecordSerial.fetch_add(1, std::memory_order_relaxed);
  bool locked = WaitLock(owner);
  fn();
  if (locked) m_param->lock->Release(owner);
  return S_OK;
}

HRESULT CLogModule::SetOutputFlags(unsigned flags) {
  return WithParamLock([&] { m_param->output.store(flags); });
}

HRESULT CLogModule::SetLogLevel(unsigned level) {
  return WithParamLock([&] { m_param->level.store(level); });
}

const char* CLogModule::GetLogDirectory() { return m_manager->GetLogDirectory(); }

HRESULT CLogModule::GetLogManager(ILogMan** manager) {
  if (manager == nullptr) return E_FAIL;
  *manager = m_manager;
  return S_OK;
}

HRESULT CLogModule::SetThreadName(const char* name) {
  if (name == nullptr) return E_FAIL;
  m_manager->SetThreadName(name);
  return S_OK;
}

HRESULT CLogModule::ResetTimer() {
  reset_timer(m_timer);
  return S_OK;
}

HRESULT CLogModule::StartTimer() {
  start_timer(m_timer);
  return S_OK;
}

HRESULT CLogModule::StopTimer() {
  stop_timer(m_timer);
  return S_OK;
}

// Gives the sum of finished intervals; one still running is not included until StopTimer.
HRESULT CLogModule::GetTimer(unsigned* ticks) {
  if (ticks == nullptr) return E_FAIL;
  *ticks = m_timer.accumulated.load(std::memory_order_relaxed);
  return S_OK;
}

HRESULT CLogModule::ResetThreadTimer() {
  CThreadData* rec = FindOrCreateRecord();
  if (rec == nullptr) return E_FAIL;
  reset_timer(rec->timer);
  return S_OK;
}

HRESULT CLogModule::StartThreadTimer() {
  CThreadData* rec = FindOrCreateRecord();
  if (rec == nullptr) return E_FAIL;
  start_timer(rec->timer);
  return S_OK;
}

// Looks up the record without creating one, so a thread that has none in this module gets E_FAIL.
HRESULT CLogModule::StopThreadTimer() {
  CThreadData* rec = FindRecord();
  if (rec == nullptr) return E_FAIL;
  stop_timer(rec->timer);
  return S_OK;
}

HRESULT CLogModule::GetThreadTimer(unsigned* ticks) {
  if (ticks == nullptr) return E_FAIL;
  CThreadData* rec = FindRecord();
  *ticks = rec == nullptr ? 0 : rec->timer.accumulated.load(std::memory_order_relaxed);
  return rec == nullptr ? E_FAIL : S_OK;
}

void CLogModule::FillRaw(CRawLogLine& raw) {
  raw.moduleName = m_param->name;
  raw.moduleId = m_param->id;
  raw.level = m_param->level.load(std::memory_order_relaxed);
  CLogManager::LineStamp stamp = m_manager->NextLineStamp();
  raw.elapsedTicks = stamp.elapsedTicks;
  raw.lineNumber = stamp.lineNumber;
  // The time of day is fetched just for formats that show a date, which spares other lines the
  // call.
  if (m_param->format.UsesDate()) raw.timeOfDay = std::time(nullptr);
  raw.processName = m_manager->ProcessFileName();
  raw.processId = platform::current_process_id();
  raw.threadId = platform::cached_thread_id();
  raw.threadName = m_manager->CurrentThreadName();
}

HRESULT CLogModule::Emit(uint32_t level, const char* file, int64_t line, const char* message,
                         const void* data, int size) {
  try {
    CRawLogLine raw;
    FillRaw(raw);
    raw.message = message;
    raw.sourceLine = line;
    raw.sourceFile = file != nullptr ? std::string_view(file) : std::string_view("null");
    // Replaces the module's threshold, which FillRaw put there, with the level of this line.
    raw.level = level;
    raw.hexData = data;
    raw.hexSize = size;
    // Declared before the buffer, so it is destroyed after it and stays valid as its fallback.
    std::string own;
    CLineBuffer buffer(own);
    std::string& text = buffer.text();
    FormatLine(m_param->format, raw, m_manager->LineLength(), text);
    return Dispatch(raw, text);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
}

HRESULT CLogModule::Dispatch(const CRawLogLine& raw, std::string_view text) {
  // Output flags: monitor (2) sends a line record to a linked monitor, file (1)
  // writes; debugger (4) and xml (16) produce nothing.
  const uint32_t output = m_param->output.load(std::memory_order_relaxed);
  if ((output & kOutMonitor) != 0) m_manager->Service().SendToMonitor(text, raw);
  if ((output & kOutFile) != 0) m_manager->WriteLine(text);
  return S_OK;
}

HRESULT CLogModule::LogLine(int level, const char* file, int32_t line, const char* message) {
  if (message == nullptr) return E_FAIL;
  // A filtered line counts as success, so S_OK does not tell the caller that something was
  // written.
  if (!Passes(static_cast<uint32_t>(level))) return S_OK;
  return Emit(static_cast<uint32_t>(level), file, line, message, nullptr, 0);
}

HRESULT CLogModule::LogHexDump(int level, const char* file, int32_t line, const char* message,
                               const void* data, int size) {
  if (message == nullptr) return E_FAIL;
  // Without data the message is not written either.
  if (size <= 0 || data == nullptr || !Passes(static_cast<uint32_t>(level))) return S_OK;
  return Emit(static_cast<uint32_t>(level), file, line, message, data, size);
}

HRESULT CLogModule::VFormat(char* buffer, int size, const char* fmt, va_list args) {
  if (buffer == nullptr || fmt == nullptr) return E_FAIL;
  if (size <= 0) {
    vek::report("cpy_r params");
    return E_FAIL;
  }
  if (NeedsMarking(fmt)) {
    std::string work = MarkPointers(fmt);
    vformat_to(buffer, static_cast<size_t>(size), work.c_str(), args);
  } else {
    vformat_to(buffer, static_cast<size_t>(size), fmt, args);
  }
  // Only a text with a pointer mark has anything to mask.
  if (m_manager->PointerDump() || std::strstr(buffer, "[ptr") == nullptr) return S_OK;
  std::string masked = MaskPointers(buffer);
  size_t n = masked.size();
  if (n > static_cast<size_t>(size) - 1) {
    n = static_cast<size_t>(size) - 1;
    vek::report("cpy_r small");
  }
  std::memcpy(buffer, masked.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

void CLogModule::StreamLine(const char* const* pieces, size_t count, int level, const char* file,
                            int32_t line) {
  CThreadData* rec = FindOrCreateRecord();
  if (rec == nullptr) return;
  const char* source = file != nullptr ? file : "null";
  auto appendPieces = [&] {
    for (size_t i = 0; i < count; ++i) {
      const char* piece = pieces[i] != nullptr ? pieces[i] : "null";
      AppendText(*rec, piece, std::strlen(piece));
    }
  };
  if (rec->open) {
    // The thread's own stream line is open: the printf-style line restarts it,
    // as a begin does.
    BeginRecord(*rec);
    appendPieces();
    try {
      rec->sourceFile = source;
    } catch (const std::bad_alloc&) {
    }
    rec->sourceLine = line;
    rec->sourceState = 0;
    rec->level = level_of_manip(manip_of_level(level));
    EndRecord(rec);
    return;
  }
  // The usual case: begin, text, source, level and end in one call. The text goes
  // to the line as it stands, and the module lock is held only for this call, so
  // it needs no entry in the thread's list of held locks (the thread cannot end
  // inside it). A line written from inside this one (while the lock is held)
  // must not wait for it.
  rec->text.clear();
  rec->sourceFile.clear();
  rec->sourceLine = line;
  rec->sourceState = 0;
  rec->level = level_of_manip(manip_of_level(level));
  const bool nested = m_param->lock->IsHeldBy(rec->serial);
  const bool locked = !nested && WaitLock(rec->serial);
  const char* message = count == 1 && pieces[0] != nullptr ? pieces[0] : nullptr;
  if (message == nullptr) {
    appendPieces();
    message = rec->text.c_str();
  }
  LogLine(static_cast<int>(rec->level), source, line, message);
  if (locked) m_param->lock->Release(rec->serial);
}

HRESULT CLogModule::Print(int level, const char* file, int32_t line, const char* fmt, ...) {
  if (fmt == nullptr) return E_FAIL;
  // Tested before formatting, so a suppressed line costs no text work.
  if (!Passes(LineLevelOf(level))) return S_OK;
  char text[kTextBytes];
  va_list args;
  va_start(args, fmt);
  VFormat(text, sizeof(text), fmt, args);
  va_end(args);
  const char* pieces[] = {text};
  StreamLine(pieces, 1, level, file, line);
  return S_OK;
}

HRESULT CLogModule::PrintDecorated(const char* prefixFmt, int a, const char* b, const char* fmt, va_list args,
                                   const char* suffix, int level, const char* file, int32_t line) {
  if (prefixFmt == nullptr || fmt == nullptr) return E_FAIL;
  if (!Passes(LineLevelOf(level))) return S_OK;
  char prefix[kTextBytes];
  // prefixFmt must take an int and then a string. The prefix skips VFormat, so pointer masking
  // applies to the message alone.
  format_to(prefix, sizeof(prefix), prefixFmt, a, b);
  char message[kTextBytes];
  VFormat(message, sizeof(message), fmt, args);
  const char* pieces[] = {prefix, message, suffix};
  StreamLine(pieces, 3, level, file, line);
  return S_OK;
}

// fmt must consume an int, a string and an unsigned value in that order; nothing here checks it.
HRESULT CLogModule::PrintFormat3(const char* fmt, int a, const char* b, uint32_t c, int level,
                                 const char* file, int32_t line) {
  if (fmt == nullptr) return E_FAIL;
  if (!Passes(LineLevelOf(level))) return S_OK;
  char text[kTextBytes];
  format_to(text, sizeof(text), fmt, a, b, c);
  const char* pieces[] = {text};
  StreamLine(pieces, 1, level, file, line);
  return S_OK;
}

HRESULT CLogModule::BeginLine(const char* fmt, ...) {
  if (fmt == nullptr) return E_FAIL;
  // The level is not known until EndLine, so the threshold cannot be applied yet.
  if (!Active()) return S_OK;
  char text[kTextBytes];
  va_list args;
  va_start(args, fmt);
  VFormat(text, sizeof(text), fmt, args);
  va_end(args);
  *this << lmBegin << static_cast<const char*>(text);
  return S_OK;
}

HRESULT CLogModule::AppendFormat(const char* fmt, ...) {
  if (fmt == nullptr) return E_FAIL;
  if (!Active()) return S_OK;
  char text[kTextBytes];
  va_list args;
  va_start(args, fmt);
  VFormat(text, sizeof(text), fmt, args);
  va_end(args);
  *this << static_cast<const char*>(text);
  return S_OK;
}

HRESULT CLogModule::EndLine(int level, const char* file, int32_t line) {
  // Streamed in every state, so that the end closes a line begun while active.
  *this << lmSource << file << line << manip_of_level(level) << lmEnd;
  return S_OK;
}

// The caller owns the returned block, which has room for 2000 bytes with the terminator. Null
// comes back for a null format, an inactive module or failed allocation, so the result must be
// tested before use.
char* CLogModule::Format(const char* fmt, ...) {
  if (fmt == nullptr || !Active()) return nullptr;
  char* block = static_cast<char*>(D_RmAlloc(kTextBytes));
  if (block == nullptr) return nullptr;
  va_list args;
  va_start(args, fmt);
  VFormat(block, static_cast<int>(kTextBytes), fmt, args);
  va_end(args);
  return block;
}

// Depends on the assert setting alone; neither the level nor the enabled state of the log is
// considered.
bool CLogModule::IsAssertOn() { return m_param->assertState.load(std::memory_order_relaxed) == kAssertOn; }

}  // namespace vek::log
