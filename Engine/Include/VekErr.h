// The kit's error codes: the static error table with symbols and messages, lookups
// by code, the classification of a code, the thread's error resets and the
// exception record thrown through the kit.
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

// The class of a code, from RmGetErrorInfo.
enum RETCODEINFO : int {
  RCI_UNKNOWN = -1,     // the code is not in the table
  RCI_SUCCESS = 0,      // code 0
  RCI_WARNING = 1,      // bit 31 clear
  RCI_MEMORY = 2,       // the symbol names memory ("MEMORY" or "MEM_")
  RCI_FILE = 3,         // the symbol names a file ("FILE")
  RCI_SCANNER = 4,      // module 0xC5
  RCI_IMAGE = 5,        // modules 0xC6 to 0xC8
  RCI_RECOGNITION = 6,  // modules 0xCA to 0xCF and 0xD2 to 0xD8
  RCI_OUTPUT = 7,       // modules 0xDA and 0xDB
  RCI_OTHER = 8,        // any other error
};

extern "C" {

// The table row of code (the first one, scanning in table order), or null.
VEK_API errsym* FindErrSym(VEKERR code);

// The class of code; stores the row's symbol (null for a code not in the table) in
// *symbol when symbol is not null. Traced as "kVekGetErrorInfo".
VEK_API RETCODEINFO RmGetErrorInfo(VEKERR code, const char** symbol);

// Clears the calling thread's codes and texts and marks every open error section
// as not yet written; the sections themselves stay open.
VEK_API void kVekResetErrors();
// As kVekResetErrors, and closes every error section without writing it.
VEK_API void kVekResetErrorsAndLevels();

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
