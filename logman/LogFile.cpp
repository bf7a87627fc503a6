// The log file of the manager: opening (truncating only the first time), the
// header, indented writes, and the process-wide thread names.
#include <cstring>
#include <ctime>

#include "VekfileU8.h"
#include "logman/LogManager.h"
#include "logman/LogText.h"
#include "platform/ProcessInfo.h"
#include "platform/StdioFile.h"
#include "runtime/RmReport.h"

namespace vek::log {

namespace {
constexpr int32_t kMaxIndent = 199;
constexpr size_t kMaxThreadName = 259;
}  // namespace

// Takes no lock itself; WriteLine and WriteHeader call it with m_lock held. The null pointer makes
// a second call harmless and tells OpenLogFile to open again.
void CLogManager::CloseLogFile() noexcept {
  if (m_file != nullptr) {
    std::fflush(m_file);
    std::fclose(m_file);
    m_file = nullptr;
  }
}

HRESULT CLogManager::OpenLogFile() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_file != nullptr) return S_OK;
  // Stops new opens only; a file that is still open was accepted above.
  if (m_detached) return E_FAIL;
  // Truncates at most once. When the file is closed after each line, a second "w" would wipe out
  // the earlier lines.
  const char* mode = m_firstOpenPending && !m_appendFile ? "w" : "a";
  // '\' counts as a separator in configured names; the system's is '/'.
  std::string name = m_logFileName;
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  m_file = fopenU8(name.c_str(), mode);
  if (m_file == nullptr) return E_FAIL;
  // Cleared only after success, so a failed first attempt does not use up the truncation.
  m_firstOpenPending = false;
  return S_OK;
}

// Lines reach the file through its descriptor, each text in one write, so that
// nothing waits in the stream's buffer and no flush is needed.
void CLogManager::WriteIndented(std::string_view text) {
  int32_t depth = m_indentDepth.load(std::memory_order_relaxed);
  if (depth <= 0) {
    platform::write_through(m_file, text.data(), text.size());
    return;
  }
  size_t width = depth > kMaxIndent / 4 ? kMaxIndent : static_cast<size_t>(depth) * 4;
  std::string indented;
  indented.reserve(text.size() + width);
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      indented.append(text);
      break;
    }
    indented.append(width, ' ');
    indented.append(text.substr(0, end + 1));
    text.remove_prefix(end + 1);
  }
  platform::write_through(m_file, indented.data(), indented.size());
}

void CLogManager::WriteLine(std::string_view text) {
  if (!Enabled()) return;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_service.IsClient()) {
    // The server writes the file; a line it does not take is lost.
    m_service.SendLine(text);
    return;
  }
  try {
    if (m_file != nullptr || OpenLogFile() == S_OK) WriteIndented(text);
  } catch (...) {
    // A line that cannot be written is dropped; the file is still closed below.
  }
  // Written through, the text is with the system already: nothing is left to flush.
  if (m_file != nullptr && m_closeFile) CloseLogFile();
}

HRESULT CLogManager::WriteHeader() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  std::string process = ProcessLine("New process");
  if (m_service.IsClient()) {
    WriteLine(process);
    return S_OK;
  }
  if (OpenLogFile() != S_OK) return E_FAIL;
  time_t now = std::time(nullptr);
  struct tm local;
  char when[64] = "";
  if (localtime_r(&now, &local) == nullptr || asctime_r(&local, when) == nullptr) std::strcpy(when, "?\n");
  std::string header = concat(
      {"Log file generated on ", when, "Ini file: ", m_iniPath, "\n", std::string(80, '-'), "\n", process});
  platform::write_through(m_file, header.data(), header.size());
  if (m_closeFile) CloseLogFile();
  return S_OK;
}

std::string CLogManager::GetThreadName(uint32_t threadId) {
  try {
    std::lock_guard<std::mutex> guard(m_threadNamesLock);
    auto found = m_threadNames.find(threadId);
    if (found != m_threadNames.end()) return found->second;
    // The number is the count of threads already known, including those named by SetThreadName:
    // with two entries the next thread becomes TH_2.
    std::string name = concat({"TH_", std::to_string(m_threadNames.size())});
    m_threadNames.emplace(threadId, name);
    return name;
  } catch (const std::bad_alloc&) {
    return "UNKNOWN";
  }
}

std::string_view CLogManager::CurrentThreadName() {
  struct Cache {
    uint64_t manager = 0;
    uint64_t generation = 0;
    std::string name;
  };
  thread_local Cache cache;
  uint64_t generation = m_threadNamesGeneration.load(std::memory_order_acquire);
  if (cache.manager != m_serial || cache.generation != generation || cache.name.empty()) {
    std::string name = GetThreadName(platform::cached_thread_id());
    if (name == "UNKNOWN") return "UNKNOWN";
    cache.name = std::move(name);
    cache.manager = m_serial;
    cache.generation = generation;
  }
  return cache.name;
}

HRESULT CLogManager::SetThreadName(const char* name) {
  if (name == nullptr) return E_FAIL;
  try {
    std::string stored = name;
    if (stored.size() > kMaxThreadName) {
      // Longer names are cut to 259 bytes, not refused.
      stored.resize(kMaxThreadName);
      vek::report("cpy_r small");
    }
    std::lock_guard<std::mutex> guard(m_threadNamesLock);
    m_threadNames[platform::cached_thread_id()] = std::move(stored);
    // Raised after the name is stored, so a thread that sees the new generation also finds the new
    // name. It invalidates the cached names of all threads, not just this one.
    m_threadNamesGeneration.fetch_add(1, std::memory_order_release);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vek::log
