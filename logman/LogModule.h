// The log module: the object one part of the kit writes its log lines through.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ILogModule.h"
#include "logman/LogMarkers.h"
#include "logman/LogParam.h"
#include "logman/RawLogLine.h"

namespace vek::log {

class CLogManager;

// A timer of ticks (milliseconds); a stop without a start adds nothing.
struct LogTimer {
  std::atomic<uint32_t> accumulated{0};
  std::atomic<uint32_t> start{0};
  std::atomic<bool> running{false};
};

// The line state of one thread in one module.
struct CThreadData {
  uint32_t threadId = 0;
  uint64_t serial = 0;  // owner token of the module lock while this record's line is open
  std::string text;
  uint32_t level = 6;
  std::string sourceFile;
  int64_t sourceLine = 0;
  uint32_t sourceState = 0;  // 0 none, 1 the next text is the source file, 2 the next number is the line
  bool open = false;         // between lmBegin and lmEnd (the lock is held unless its wait failed)
  LogTimer timer;
  std::vector<CActiveMarker> markers;  // the thread's activations, in order
};

class CLogModule final : public ILogModule {
 public:
  // Takes a reference on manager; param belongs to the manager and outlives the module.
  CLogModule(CLogManager* manager, CLogParam* param, std::string key);

  // Adds a reference unless the count already reached 0 (the module is going away).
  bool TryAddRef() noexcept;
  CLogParam* Param() const noexcept { return m_param; }
  const std::string& Key() const noexcept { return m_key; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  const char* GetLogDirectory() override;
  HRESULT GetLogManager(ILogMan** manager) override;
  HRESULT SetOutputFlags(unsigned flags) override;
  HRESULT SetThreadName(const char* name) override;
  HRESULT ForgetThread() override;
  HRESULT ResetTimer() override;
  HRESULT ResetThreadTimer() override;
  HRESULT StartTimer() override;
  HRESULT StopTimer() override;
  HRESULT StartThreadTimer() override;
  HRESULT StopThreadTimer() override;
  HRESULT GetTimer(unsigned* ticks) override;
  HRESULT GetThreadTimer(unsigned* ticks) override;
  HRESULT LogHexDump(int level, const char* file, int32_t line, const char* message, const void* data,
                     int size) override;
  HRESULT SetLogLevel(unsigned level) override;
  HRESULT LogLine(int level, const char* file, int32_t line, const char* message) override;
  HRESULT BeginLine(const char* fmt, ...) override;
  HRESULT AppendFormat(const char* fmt, ...) override;
  HRESULT EndLine(int level, const char* file, int32_t line) override;
  HRESULT Print(int level, const char* file, int32_t line, const char* fmt, ...) override;
  char* Format(const char* fmt, ...) override;
  HRESULT PrintDecorated(const char* prefixFmt, int a, const char* b, const char* fmt, va_list args,
                         const char* suffix, int level, const char* file, int32_t line) override;
  HRESULT PrintFormat3(const char* fmt, int a, const char* b, uint32_t c, int level, const char* file,
                       int32_t line) override;
  ILogModule& operator<<(ELogManip manipulator) override;
  ILogModule& operator<<(double value) override;
  ILogModule& operator<<(size_t value) override;
  ILogModule& operator<<(const void* value) override;
  ILogModule& operator<<(bool value) override;
  ILogModule& operator<<(unsigned char value) override;
  ILogModule& operator<<(unsigned int value) override;
  ILogModule& operator<<(char value) override;
  ILogModule& operator<<(int value) override;
  ILogModule& operator<<(long value) override;
  ILogModule& operator<<(const char16_t* value) override;
  ILogModule& operator<<(const char* value) override;
  bool IsAssertOn() override;
  HRESULT GetVarBool(const char* name, bool* value) override;
  HRESULT GetVarString(const char* name, char* buffer, int* size) override;
  HRESULT GetVarDouble(const char* name, double* value) override;
  HRESULT GetVarInt(const char* name, int* value) override;
  HRESULT SetVarBool(const char* name, bool value) override;
  HRESULT SetVarString(const char* name, const char* value) override;
  HRESULT SetVarDouble(const char* name, double value) override;
  HRESULT SetVarInt(const char* name, int value) override;
  HRESULT BindVarBool(const char* name, bool* storage) override;
  HRESULT BindVarString(const char* name, char* buffer, int size) override;
  HRESULT BindVarDouble(const char* name, double* storage) override;
  HRESULT BindVarInt(const char* name, int* storage) override;
  HRESULT UnbindVar(const char* name) override;
  int ActivateMarker(const char* name) override;
  void MarkerBegin(const char* name, const char* file, int32_t line) override;
  void MarkerEnd(const char* name, const char* file, int32_t line) override;
  void SetMarkerVarInt(const char* marker, const char* name, int value) override;
  void SetMarkerVarString(const char* marker, const char* name, const char* value) override;
  void SetMarkerVarDouble(const char* marker, const char* name, double value) override;
  void SetMarkerVarBool(const char* marker, const char* name, bool value) override;
  HRESULT VFormat(char* buffer, int size, const char* fmt, va_list args) override;

  // Level a printf-style level maps to through its manipulator (0 and 6 or more: Trace).
  static uint32_t LineLevelOf(int level) noexcept;
  // Level a level manipulator sets (lmEvent 4, lmAssert 3, ...); 0 for other values.
  static uint32_t LevelOfManip(int manipulator) noexcept;

 private:
  ~CLogModule();

  bool Active() const noexcept;
  // True when a line of level would pass the threshold of an active module.
  bool Passes(uint32_t level) const noexcept;

  CThreadData* FindRecord() noexcept;
  CThreadData* FindOrCreateRecord() noexcept;
  // Waits for the module lock as a line does: 1000 ms, then in 100 ms steps.
  // A failed wait writes the synchronization line and returns false.
  bool WaitLock(uint64_t owner);

  void BeginRecord(CThreadData& rec);
  void EndRecord(CThreadData* rec);
  void AppendText(CThreadData& rec, const char* text, size_t n);
  void AppendNumber(CThreadData& rec, int64_t value, bool isUnsigned);
  // Streams a finished printf-style line: begin, text pieces, source, level, end.
  void StreamLine(const char* const* pieces, size_t count, int level, const char* file, int32_t line);
  template <typename Fn>
  HRESULT WithParamLock(Fn fn);
  // Hands a finished text to the outputs the module's flags name.
  HRESULT Dispatch(const CRawLogLine& raw, std::string_view text);
  CMVariable* FindVar(const char* name) noexcept;
  CMMarker* FindMarkerDef(const char* name) noexcept;
  CActiveMarker* FindActiveMarker(const char* name) noexcept;
  // Takes back the indent of the record's open indenting markers, which end with it.
  void CloseMarkers(CThreadData& rec) noexcept;
  // Writes the begin or end line of an activation of this thread.
  void MarkerLine(CActiveMarker* marker, const char* file, int32_t line, bool begin);
  HRESULT Emit(uint32_t level, const char* file, int64_t line, const char* message, const void* data,
               int size);
  void FillRaw(CRawLogLine& raw);

  std::atomic<uint32_t> m_refs{1};
  CLogManager* m_manager;
  CLogParam* m_param;
  std::string m_key;
  const uint64_t m_serial;  // unique per module object, for the per-thread record cache
  LogTimer m_timer;
  std::mutex m_recordsLock;
  std::vector<std::unique_ptr<CThreadData>> m_records;
};

}  // namespace vek::log
