// The log manager: its COM-style interface, the library-level start and release
// of logging, and the module-name table that g_VekLogModules is filled from.
#pragma once

#include "ILogModule.h"
#include "VekCom.h"

struct IObjDump;
struct IGrDump;

// {B28FFB50-7920-40AD-AFE2-C9430AF228A5}
inline constexpr IID IID_ILogMan = {
    0xB28FFB50, 0x7920, 0x40AD, {0xAF, 0xE2, 0xC9, 0x43, 0x0A, 0xF2, 0x28, 0xA5}};

// The process-wide log manager. Every operation returns an HRESULT; null
// arguments give E_FAIL.
struct ILogMan : public IUnknown {
  // Reads the configuration file once; later calls do nothing and return S_OK.
  // E_FAIL when the file cannot be opened or holds an error: nothing is applied.
  virtual HRESULT LoadConfig(const char* iniPath) = 0;
  // Hands out the module of name (compared case-insensitively), creating it when
  // the configuration defines the name or creates modules automatically. A module
  // defined inactive gives S_OK and a null module; an unknown name E_FAIL.
  virtual HRESULT CreateModule(const char* name, ILogModule** module) = 0;
  // Hands out a dump writer (LogDump.h) for the object or graphics dump
  // definition of name (compared case-insensitively; either kind serves either
  // call), with a root object of name begun for an object dump. E_FAIL and a
  // null result for a name the configuration does not define, and for a
  // definition whose name would place its files outside the dump folder.
  virtual HRESULT CreateObjDump(const char* name, IObjDump** dump) = 0;
  virtual HRESULT CreateGrDump(const char* name, IGrDump** dump) = 0;
  // Switch every module's output on and off.
  virtual HRESULT Enable() = 0;
  virtual HRESULT Disable() = 0;
  // Closes the log file, takes the new name and opens it at once, truncating it
  // unless the configuration appends; E_FAIL when it cannot be opened.
  virtual HRESULT SetLogFileName(const char* path) = 0;

 protected:
  ~ILogMan() = default;
};

// Number of entries of g_VekModNames and g_VekLogModules.
#define VEK_LOG_MODULE_COUNT 85

extern "C" {

// The manager reference taken by the first VantrelInit, released by the last VantrelRelease.
VEK_API extern ILogMan* g_ILogManager;
// Module name per tagVEKMODULES index; configuration files refer to modules by these names.
VEK_API extern const char* const g_VekModNames[VEK_LOG_MODULE_COUNT];

// Stores the manager in *manager with a reference the caller owns, creating the
// process's one manager when there is none; *manager stays null on failure.
VEK_API void CreateLogMan(ILogMan** manager);
// Shuts down and detaches the process's manager unless it is except (or there is
// none): the exit line is written and the log file closed; the object is freed
// once no reference to it is left.
VEK_API void CleanUpLogManager(void* except);

// Counted start of logging. The first call finds iniName (null: "vantrel_log.ini";
// a name with a separator is used as it stands) in the library's folder, the
// executable's folder, the per-user application folder and the all-users
// application folder, loads it and fills g_VekLogModules. Returns 1 only from a
// first call whose default module request succeeded, else 0.
VEK_API int VantrelInit(const char* iniName);
// Counted end of logging: the call that matches the first VantrelInit releases
// every module and the manager. Returns 0 when logging was not started, else 1.
VEK_API int VantrelRelease();
// Re-creates the module of one index of g_VekLogModules (indices outside the
// table are ignored), releasing the pointer it replaces.
VEK_API void VantrelCreateModule(int index);
// Formats fmt (up to 2000 bytes) and prints it through the module's entry of
// g_VekLogModules; nothing happens for a null entry or an index outside the table.
VEK_API void LPrintAllAssert(tagVEKMODULES module, ELogLevel level, const char* file, int32_t line,
                             const char* fmt, ...);

}  // extern "C"
