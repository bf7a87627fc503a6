// The kit's error codes: the static error table with symbols and messages, lookup
// by code, and the exception record thrown through the kit.
#pragma once

#include <atomic>
#include <cstdint>

#include "ILogModule.h"
#include "VekBase.h"
#include "VekErrCodes.h"

// Set by a caller of the error recorder to say that the argument beside the code is
// the length of the text; never part of a stored code.
#define VEK_ERR_TEXTLEN_FLAG 0x10000000u

// One row of the error table. The table is constant except for uiMessage, which the
// message-file loader sets (and owns while set).
struct errsym {
  VEKERR code;
  uint32_t zero;        // always 0
  const char* symbol;   // such as "FILE_NOTFOUND_ERR"; null only in the closing row
  const char* message;  // English message
  char* uiMessage;      // message in the user-interface language, or null
};

extern "C" {

// The table row of code (the first one, scanning in table order), or null.
VEK_API errsym* FindErrSym(VEKERR code);

}  // extern "C"

// The exception record thrown by value through the kit. Every constructed record
// takes the next serial number of one process-wide counter (the first is 1); a copy
// keeps the serial of its source.
class VEK_API CVekException {
 public:
  CVekException() noexcept;
  CVekException(const CVekException& other) noexcept = default;
  CVekException& operator=(const CVekException& other) noexcept = default;
  virtual ~CVekException();

  // A text describing the error; "Unspecified error." unless a derived class says more.
  virtual const char* GetErrDescription() const;

  VEKERR GetErrCode() const noexcept { return m_ErrCode; }
  void SetErrCode(VEKERR code) noexcept { m_ErrCode = code; }
  const char* GetSourceFile() const noexcept { return m_SourceFile; }
  int GetSourceLine() const noexcept { return m_SourceLine; }
  tagVEKMODULES GetVekModID() const noexcept { return m_Module; }
  int32_t GetID() const noexcept { return m_ID; }
  // Sets where the error was raised; file is not copied and must outlive the record.
  void SetModulInfo(const char* file, int line, tagVEKMODULES module) noexcept;

 protected:
  static const char* const m_sDefErrString;
  static std::atomic<int32_t> m_lExcID;

  VEKERR m_ErrCode = VEK_OK;
  const char* m_SourceFile = "Unknown";
  int m_SourceLine = -1;
  tagVEKMODULES m_Module = VEKMOD_DEFAULT;
  int32_t m_ID;
};
