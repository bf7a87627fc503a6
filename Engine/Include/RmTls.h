// The per-thread record: the thread's settings-collection id, its error state with
// the open error sections, and its API nesting depth, reached through one
// thread-local slot and created on a thread's first need.
#pragma once

#include <cstdint>

#include "VekBase.h"
#include "buff_of.h"

// One open error section. The innermost section lives inside APIERROR; each node
// owns the next outer one, its name and its attribute text (heap copies, freed
// with free()).
struct ERRSECTION {
  int32_t m_Level;     // 0: no section open
  uint8_t m_Open;      // its start tag has been written to the XML trace
  ERRSECTION* m_Next;  // the next outer section (level m_Level - 1), or null
  char* m_Name;
  char* m_Attributes;
};

// The error state of one thread (also kept on its own by a saved copy). Copying
// makes a deep copy: texts and every section level are duplicated.
struct APIERROR {
  VEKERR m_First = 0;    // the first code recorded (an error replaces a first warning); 0: none
  VEKERR m_Last = 0;     // the code recorded last
  uint32_t m_Ext = 0;    // the extra code that came with m_First; 0: none
  buff_of<char> m_Text;  // every text recorded, joined with "; "
  buff_of<char> m_Xml;   // the XML error trace
  ERRSECTION m_Section = {0, 0, nullptr, nullptr, nullptr};
  uint8_t m_Fresh = 0;  // 1 after a section start or a full reset, until the next recording

  APIERROR() noexcept = default;
  APIERROR(const APIERROR& other) noexcept;
  APIERROR& operator=(const APIERROR& other) noexcept;
  // Releases every section level with its texts.
  ~APIERROR();
};

// The per-thread record.
struct RMTLSDATA {
  uint32_t m_SID = 0;        // the thread's current settings-collection id
  APIERROR m_Error;          // the thread's error state
  int32_t m_ApiLevel = 0;    // API nesting depth
  uint32_t m_Reserved1 = 0;  // set to 0 by the error resets; no other meaning
  uint32_t m_Reserved2 = 0;  // no meaning; carried along by copies
};

extern "C" {

// The calling thread's record, created on demand. Never null: when the record
// cannot be made or stored the process ends with exit code 103, when the slot
// cannot be allocated with 101. After the library began to unload, threads get a
// fallback record of their own, so late calls stay safe.
VEK_API RMTLSDATA* GetRmTLSData();

// The address of the calling thread's m_ApiLevel (record created on demand).
VEK_API int* TLSRLogApiLevel();

}  // extern "C"

// Makes dst a copy of src: id, error state (deep copy), nesting depth and both
// reserved words. Callers make sure that neither thread uses the records meanwhile.
VEK_API void FirstDataInheritsFromSecond(RMTLSDATA& dst, const RMTLSDATA& src);
// Makes dst a deep copy of src (dst's previous sections are released). Copying a
// state onto itself changes nothing.
VEK_API void FirstErrorInheritsFromSecond(APIERROR& dst, const APIERROR& src);
