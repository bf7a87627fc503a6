// The log-module interface every subsystem logs through, its levels and stream
// manipulators, and the exported table of module pointers (null: that module is off).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "VekBase.h"
#include "VekCom.h"

struct ILogMan;

// Line levels; a line is written only when its level is at most the module's threshold.
enum ELogLevel {
  llUnknown = 0,
  llFatalError = 1,
  llError = 2,
  llAssert = 3,
  llEvent = 4,
  llWarning = 5,
  llTrace = 6,
};

// Stream manipulators of ILogModule::operator<<(ELogManip). The level manipulators
// set the line level: 100 -> 1, 101 -> 2, 102 -> 4 (Event), 103 -> 5, 104 -> 3 (Assert), 105 -> 6.
enum ELogManip {
  lmEnd = 1,
  lmBegin = 2,
  lmSource = 3,
  lmFatalError = 100,
  lmError = 101,
  lmEvent = 102,
  lmWarning = 103,
  lmAssert = 104,
  lmTrace = 105,
};

// Index of a module in g_VekLogModules (and of its name in the log manager's name
// table). Only the entries the library logs through itself are named here; every
// value from 0 to VEKMOD_COUNT - 1 is a valid index.
enum tagVEKMODULES : int {
  VEKMOD_DEFAULT = 0,
  VEKMOD_KERNEL_API = 2,      // API trace lines and error lines of the kernel
  VEKMOD_OUTER_API = 5,       // the kit's outer API layer
  VEKMOD_FILES = 6,           // file manager and record-file API
  VEKMOD_MEMORY = 10,         // memory reports and lock traces
  VEKMOD_SETTINGS_LOAD = 26,  // settings load lines
  VEKMOD_COUNT = 85,
};

// {B4541F5C-C2D4-4B08-94A6-FE4D8C77F66B}
inline constexpr IID IID_ILogModule = {
    0xB4541F5C, 0xC2D4, 0x4B08, {0x94, 0xA6, 0xFE, 0x4D, 0x8C, 0x77, 0xF6, 0x6B}};

// One log module. The operations are declared in the interface's slot order. Text
// arguments are UTF-8, wide texts UTF-16; formats follow the library's printf rules.
// Logging never reports a failure to the code being logged.
struct ILogModule : IUnknown {
  virtual const char* GetLogDirectory() = 0;
  // Stores the manager without adding a reference.
  virtual HRESULT GetLogManager(ILogMan** manager) = 0;
  virtual HRESULT SetOutputFlags(unsigned flags) = 0;
  virtual HRESULT SetThreadName(const char* name) = 0;
  virtual HRESULT ForgetThread() = 0;
  virtual HRESULT ResetTimer() = 0;
  virtual HRESULT ResetThreadTimer() = 0;
  virtual HRESULT StartTimer() = 0;
  virtual HRESULT StopTimer() = 0;
  virtual HRESULT StartThreadTimer() = 0;
  virtual HRESULT StopThreadTimer() = 0;
  virtual HRESULT GetTimer(unsigned* ticks) = 0;
  virtual HRESULT GetThreadTimer(unsigned* ticks) = 0;
  virtual HRESULT LogHexDump(int level, const char* file, int32_t line, const char* message, const void* data,
                             int size) = 0;
  virtual HRESULT SetLogLevel(unsigned level) = 0;
  virtual HRESULT LogLine(int level, const char* file, int32_t line, const char* message) = 0;
  virtual HRESULT BeginLine(const char* fmt, ...) = 0;
  virtual HRESULT AppendFormat(const char* fmt, ...) = 0;
  virtual HRESULT EndLine(int level, const char* file, int32_t line) = 0;
  virtual HRESULT Print(int level, const char* file, int32_t line, const char* fmt, ...) = 0;
  // A new 2000-byte block with the formatted text, owned by the caller; null when off.
  virtual char* Format(const char* fmt, ...) = 0;
  // One line: prefixFmt formatted with a and b, then fmt with args, then suffix.
  virtual HRESULT PrintDecorated(const char* prefixFmt, int a, const char* b, const char* fmt, va_list args,
                                 const char* suffix, int level, const char* file, int32_t line) = 0;
  // One line: fmt formatted with the three values.
  virtual HRESULT PrintFormat3(const char* fmt, int a, const char* b, uint32_t c, int level, const char* file,
                               int32_t line) = 0;
  virtual ILogModule& operator<<(ELogManip manipulator) = 0;
  virtual ILogModule& operator<<(double value) = 0;
  virtual ILogModule& operator<<(size_t value) = 0;
  virtual ILogModule& operator<<(const void* value) = 0;
  virtual ILogModule& operator<<(bool value) = 0;
  virtual ILogModule& operator<<(unsigned char value) = 0;
  virtual ILogModule& operator<<(unsigned int value) = 0;
  virtual ILogModule& operator<<(char value) = 0;
  virtual ILogModule& operator<<(int value) = 0;
  virtual ILogModule& operator<<(long value) = 0;
  virtual ILogModule& operator<<(const char16_t* text) = 0;
  virtual ILogModule& operator<<(const char* text) = 0;
  virtual bool IsAssertOn() = 0;

  virtual HRESULT GetVarBool(const char* name, bool* value) = 0;
  virtual HRESULT GetVarString(const char* name, char* buf, int* size) = 0;
  virtual HRESULT GetVarDouble(const char* name, double* value) = 0;
  virtual HRESULT GetVarInt(const char* name, int* value) = 0;
  virtual HRESULT SetVarBool(const char* name, bool value) = 0;
  virtual HRESULT SetVarString(const char* name, const char* value) = 0;
  virtual HRESULT SetVarDouble(const char* name, double value) = 0;
  virtual HRESULT SetVarInt(const char* name, int value) = 0;
  virtual HRESULT BindVarBool(const char* name, bool* storage) = 0;
  virtual HRESULT BindVarString(const char* name, char* buf, int size) = 0;
  virtual HRESULT BindVarDouble(const char* name, double* storage) = 0;
  virtual HRESULT BindVarInt(const char* name, int* storage) = 0;
  virtual HRESULT UnbindVar(const char* name) = 0;

  virtual int ActivateMarker(const char* name) = 0;
  virtual void MarkerBegin(const char* name, const char* file, int32_t line) = 0;
  virtual void MarkerEnd(const char* name, const char* file, int32_t line) = 0;
  virtual void SetMarkerVarInt(const char* marker, const char* var, int value) = 0;
  virtual void SetMarkerVarString(const char* marker, const char* var, const char* value) = 0;
  virtual void SetMarkerVarDouble(const char* marker, const char* var, double value) = 0;
  virtual void SetMarkerVarBool(const char* marker, const char* var, bool value) = 0;

  virtual HRESULT VFormat(char* buf, int size, const char* fmt, va_list args) = 0;

 protected:
  ~ILogModule() = default;
};

// One module pointer per tagVEKMODULES index, filled when the log manager starts and
// emptied when it is released; every entry is null while logging is off. Callers
// test the entry before each call.
extern "C" VEK_API ILogModule* g_VekLogModules[VEKMOD_COUNT];

namespace vek {

// The module at index, or null when the index is outside the table or the module is off.
inline ILogModule* log_module(int index) noexcept {
  return static_cast<unsigned>(index) < static_cast<unsigned>(VEKMOD_COUNT) ? g_VekLogModules[index]
                                                                            : nullptr;
}

}  // namespace vek
