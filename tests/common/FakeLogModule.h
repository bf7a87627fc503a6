// Test helper: an ILogModule that records every printf-style line (level, source,
// text) instead of writing it; stream operators are ignored. While alive it occupies
// one entry of g_VekLogModules and puts the previous pointer back at destruction.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ILogModule.h"
#include "RmPrintf.h"

// Finished lines from all threads collect in one list, which a test empties with Take or
// TakeTexts. A line arrives whole, as from Print or LogLine, or in parts through BeginLine,
// AppendFormat and EndLine, with the unfinished text kept per thread until EndLine moves it to the
// list. One mutex guards both stores. Timer and level setters succeed without effect, while the
// variable calls fail, so code under test runs on without a real log manager.
class FakeLogModule : public ILogModule {
 public:
  // The file name and text are copies, so a record stays valid after the caller's strings are
  // gone. A null file name is stored as "null".
  struct Line {
    int level;
    std::string file;
    int line;
    std::string text;
  };

  // The old pointer is read in the initialiser list, before the body overwrites the entry. The
  // index is not checked, so it must lie within g_VekLogModules.
  explicit FakeLogModule(int index) : m_index(index), m_previous(g_VekLogModules[index]) {
    g_VekLogModules[index] = this;
  }
  // Two fakes on one index must be destroyed in reverse order of creation; otherwise the later one
  // puts back a pointer to an object already gone.
  ~FakeLogModule() { g_VekLogModules[m_index] = m_previous; }
  // A copy would restore the same entry a second time from its own destructor.
  FakeLogModule(const FakeLogModule&) = delete;
  FakeLogModule& operator=(const FakeLogModule&) = delete;

  // The lines finished so far, in order; clears the list.
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Line> out;
    // Swapping empties the list and takes its contents in one step under the lock, so no line is
    // lost or returned twice.
    out.swap(m_lines);
    return out;
  }
  // Only the texts of Take().
  std::vector<std::string> TakeTexts() {
    std::vector<std::string> out;
    // The loop keeps the temporary list alive until it ends, so the texts can be moved out of it.
    for (Line& l : Take()) out.push_back(std::move(l.text));
    return out;
  }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ILogModule) {
      *object = static_cast<ILogModule*>(this);
      return S_OK;
    }
    *object = nullptr;
    // An unknown interface also clears the caller's pointer, so no stale value remains.
    return E_NOINTERFACE;
  }
  // The counts are constants because the scope that created the object owns it; Release never
  // deletes, which lets a fake live on the stack.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  const char* GetLogDirectory() override { return ""; }
  HRESULT GetLogManager(ILogMan** manager) override {
    // Clears the output as well as failing, so a caller that ignores the result finds null.
    if (manager != nullptr) *manager = nullptr;
    return E_FAIL;
  }
  HRESULT SetOutputFlags(unsigned) override { return S_OK; }
  HRESULT SetThreadName(const char*) override { return S_OK; }
  HRESULT ForgetThread() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops the calling thread's unfinished line without recording it; finished lines stay.
    m_open.erase(std::this_thread::get_id());
    return S_OK;
  }
  HRESULT ResetTimer() override { return S_OK; }
  HRESULT ResetThreadTimer() override { return S_OK; }
  HRESULT StartTimer() override { return S_OK; }
  HRESULT StopTimer() override { return S_OK; }
  HRESULT StartThreadTimer() override { return S_OK; }
  HRESULT StopThreadTimer() override { return S_OK; }
  HRESULT GetTimer(unsigned* ticks) override {
    if (ticks != nullptr) *ticks = 0;
    return S_OK;
  }
  HRESULT GetThreadTimer(unsigned* ticks) override {
    if (ticks != nullptr) *ticks = 0;
    // Unlike GetTimer, this reports failure, though it still writes 0.
    return E_FAIL;
  }
  HRESULT LogHexDump(int level, const char* file, int32_t line, const char* message, const void*,
                     int) override {
    // Only the message is kept, not the dumped bytes; a null message fails in LogLine.
    return LogLine(level, file, line, message);
  }
  HRESULT SetLogLevel(unsigned) override { return S_OK; }
  HRESULT LogLine(int level, const char* file, int32_t line, const char* message) override {
    if (message == nullptr) return E_FAIL;
    // The message is stored as it stands, so a percent sign in it is not expanded.
    Add(level, file, line, message);
    return S_OK;
  }
  HRESULT BeginLine(const char* fmt, ...) override {
    if (fmt == nullptr) return E_FAIL;
    va_list args;
    va_start(args, fmt);
    // A second BeginLine on the same thread replaces the open text: "a", then "b", then EndLine
    // records only "b".
    AddToOpenLine(VFormatString(fmt, args), true);
    va_end(args);
    return S_OK;
  }
  HRESULT AppendFormat(const char* fmt, ...) override {
    if (fmt == nullptr) return E_FAIL;
    va_list args;
    va_start(args, fmt);
    // Without an open line the text is dropped, yet the call still returns S_OK.
    AddToOpenLine(VFormatString(fmt, args), false);
    va_end(args);
    return S_OK;
  }
  // BeginLine("a=%d", 1), AppendFormat(" b") and EndLine give one line, "a=1 b". Level and source
  // come from this call, and lines of several threads are listed in the order they end.
  HRESULT EndLine(int level, const char* file, int32_t line) override {
    std::string text;
    {
      // This lock must be released before Add, which takes the same non-recursive mutex and would
      // otherwise deadlock.
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_open.find(std::this_thread::get_id());
      // With no open line nothing is recorded, not even an empty line, and the call still
      // succeeds.
      if (it == m_open.end()) return S_OK;
      text = std::move(it->second);
      m_open.erase(it);
    }
    Add(level, file, line, text);
    return S_OK;
  }
  HRESULT Print(int level, const char* file, int32_t line, const char* fmt, ...) override {
    if (fmt == nullptr) return E_FAIL;
    va_list args;
    va_start(args, fmt);
    std::string text = VFormatString(fmt, args);
    va_end(args);
    Add(level, file, line, text);
    return S_OK;
  }
  char* Format(const char*, ...) override { return nullptr; }
  HRESULT PrintDecorated(const char* prefixFmt, int a, const char* b, const char* fmt, va_list args,
                         const char* suffix, int level, const char* file, int32_t line) override {
    // Joins three pieces: prefix "%d:%s " with 7 and "x", format "n=%d" with 3 and suffix "!" give
    // "7:x n=3!". The suffix is not formatted, and a null piece adds nothing.
    std::string text = FormatString(prefixFmt, a, b);
    if (fmt != nullptr) text += VFormatString(fmt, args);
    if (suffix != nullptr) text += suffix;
    Add(level, file, line, text);
    return S_OK;
  }
  HRESULT PrintFormat3(const char* fmt, int a, const char* b, uint32_t c, int level, const char* file,
                       int32_t line) override {
    // A null format records an empty line here, whereas Print rejects it with E_FAIL.
    Add(level, file, line, FormatString(fmt, a, b, c));
    return S_OK;
  }
  // Returning the object itself lets a chain of stream operators run to its end.
  ILogModule& operator<<(ELogManip) override { return *this; }
  ILogModule& operator<<(double) override { return *this; }
  ILogModule& operator<<(size_t) override { return *this; }
  ILogModule& operator<<(const void*) override { return *this; }
  ILogModule& operator<<(bool) override { return *this; }
  ILogModule& operator<<(unsigned char) override { return *this; }
  ILogModule& operator<<(unsigned int) override { return *this; }
  ILogModule& operator<<(char) override { return *this; }
  ILogModule& operator<<(int) override { return *this; }
  ILogModule& operator<<(long) override { return *this; }
  ILogModule& operator<<(const char16_t*) override { return *this; }
  ILogModule& operator<<(const char*) override { return *this; }
  bool IsAssertOn() override { return false; }

  // The getters fail without touching the output, so the caller's initial value stays.
  HRESULT GetVarBool(const char*, bool*) override { return E_FAIL; }
  HRESULT GetVarString(const char*, char*, int*) override { return E_FAIL; }
  HRESULT GetVarDouble(const char*, double*) override { return E_FAIL; }
  HRESULT GetVarInt(const char*, int*) override { return E_FAIL; }
  HRESULT SetVarBool(const char*, bool) override { return E_FAIL; }
  HRESULT SetVarString(const char*, const char*) override { return E_FAIL; }
  HRESULT SetVarDouble(const char*, double) override { return E_FAIL; }
  HRESULT SetVarInt(const char*, int) override { return E_FAIL; }
  HRESULT BindVarBool(const char*, bool*) override { return E_FAIL; }
  HRESULT BindVarString(const char*, char*, int) override { return E_FAIL; }
  HRESULT BindVarDouble(const char*, double*) override { return E_FAIL; }
  HRESULT BindVarInt(const char*, int*) override { return E_FAIL; }
  HRESULT UnbindVar(const char*) override { return E_FAIL; }

  int ActivateMarker(const char*) override { return 0; }
  void MarkerBegin(const char*, const char*, int32_t) override {}
  void MarkerEnd(const char*, const char*, int32_t) override {}
  void SetMarkerVarInt(const char*, const char*, int) override {}
  void SetMarkerVarString(const char*, const char*, const char*) override {}
  void SetMarkerVarDouble(const char*, const char*, double) override {}
  void SetMarkerVarBool(const char*, const char*, bool) override {}

  HRESULT VFormat(char* buf, int size, const char* fmt, va_list args) override {
    // The size must be positive because the cast below would turn a negative one into a huge
    // limit.
    if (buf == nullptr || size <= 0 || fmt == nullptr) return E_FAIL;
    vsprintf_r(buf, static_cast<size_t>(size), fmt, args);
    return S_OK;
  }

 private:
  static std::string VFormatString(const char* fmt, va_list args) {
    // The limit of 2000 bytes, terminator included, holds for each formatted piece; a line joined
    // from several pieces can be longer.
    char buf[2000];
    vsprintf_r(buf, sizeof buf, fmt, args);
    return buf;
  }
  static std::string FormatString(const char* fmt, ...) {
    if (fmt == nullptr) return std::string();
    va_list args;
    va_start(args, fmt);
    std::string text = VFormatString(fmt, args);
    va_end(args);
    return text;
  }
  // Starts the calling thread's line with text, or appends text to its open line.
  void AddToOpenLine(std::string text, bool begin) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread id is the key, so threads that build lines at the same time do not mix their
    // texts.
    auto it = m_open.find(std::this_thread::get_id());
    if (begin)
      m_open[std::this_thread::get_id()] = std::move(text);
    else if (it != m_open.end())
      it->second += text;
  }
  void Add(int level, const char* file, int line, std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A std::string cannot be built from a null pointer, hence the substitute name. Callers must
    // not hold the mutex.
    m_lines.push_back(Line{level, file != nullptr ? file : "null", line, std::move(text)});
  }

  int m_index;
  ILogModule* m_previous;
  std::mutex m_mutex;
  std::vector<Line> m_lines;
  // Entries stay until EndLine or ForgetThread erases them, and Take does not see them.
  std::map<std::thread::id, std::string> m_open;
};
