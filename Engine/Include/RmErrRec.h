// Error recording into the calling thread's error state (RMTLSDATA::m_Error):
// first and last code, joined texts, an XML trace nested in named error
// sections, the error log line and the error dump file; and saving the state
// around inner calls whose errors the caller handles itself.
#pragma once

#include "VekBase.h"
#include "VekErr.h"

// Modes of _kVekSetError.
inline constexpr int kVekErrSilent = -1;  // no log line, no dump line
inline constexpr int kVekErrNormal = 0;
inline constexpr int kVekErrRawXml = 1;  // the text goes into the XML trace as content, always joined

extern "C" {

// Records code in the calling thread's error state and returns it. With text
// and VEK_ERR_TEXTLEN_FLAG in code, arg is the length of the text in bytes (the
// text need not end there; a negative length is 0) and there is no extra code;
// otherwise arg is the extra code kept with the first code. The flag is never
// stored or returned. Code 0 records nothing. A code repeated without text and
// with no section started since is only made the last code again.
// Unless mode is kVekErrSilent, an error line "file(line):error code = ..." goes
// to log module 2 for every code that is not a warning, and, while the setting
// "Kernel.DumpError" is on, the same line to the error dump file for every code.
// file and line name the caller's source (a null file prints as empty).
VEK_API VEKERR _kVekSetError(VEKERR code, int arg, const char* text, int mode, const char* file, int line);

// A heap copy of the thread's error state (texts and sections included); the
// thread's last code is then 0. Null when no memory is left (the state stays).
VEK_API void* kVekSaveError();
// The thread's error state becomes the saved copy, which is freed; saved is set
// to null. A null saved changes nothing.
VEK_API void kVekRestoreError(void*& saved);
// Frees a saved copy (null: nothing) and sets saved to null.
VEK_API void kVekForgetError(void*& saved);

// Opens an error section named name (copied; its attribute text too, written
// into the start tag as it stands) and returns its level, counted from 1. The
// section shows in the XML trace only once something is recorded inside it, or
// when it is stopped with writeEmpty. A section without a name nests like any
// other but writes no tags.
VEK_API int kVekStartErrorSection(const char* name, const char* attributes);
// Closes the section at level and every section inside it. A level other than
// the innermost is logged as a mismatch to log module 0; a level that is not
// open (above the innermost, or with no section open) changes nothing else.
// With writeEmpty, a section that shows nothing yet is written as one empty
// element.
VEK_API void kVekStopErrorSection(int level, bool writeEmpty);

}  // extern "C"
