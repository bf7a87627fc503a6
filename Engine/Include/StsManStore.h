// Settings collections: numbered sets of setting values (0 to 999), the current
// collection of each thread, and the per-collection client record.
#pragma once

#include <cstdint>

#include "VekBase.h"

// One per collection, handed to client modules by SessionData. The library reads
// only the last three fields; the others belong to client modules and are only
// given their initial values when a collection is created.
struct tagSESSIONDATA {
  uint8_t clientBlock[64];  // zero
  uint64_t clientValue1;    // 0
  uint64_t clientValue2;    // 0
  int32_t clientInt1;       // 300
  int32_t clientInt2;       // 300
  int32_t clientInt3;       // 0
  uint8_t clientData1[4];   // zero
  uint16_t clientShort;     // 1
  uint8_t clientData2[10];  // zero
  int32_t imgTls[2];        // -1, 12 (see ImgInitTls)
  uint8_t clientData3[8];   // zero
  uint8_t clientFlag;       // 1
  uint8_t clientData4[3];   // zero
  uint64_t clientValue3;    // 0
  uint64_t clientValue4;    // 0
  uint8_t clientData5[8];   // zero
  // Called without arguments when the collection is deleted, with that collection
  // current and the collection and value locks (numbered sections 4 and 5) held:
  // it may read and write settings on its own thread, but must not add tree
  // nodes (section 11) or wait for other threads that use settings.
  void (*pfnCleanup)();
  int32_t parentId;  // source collection; -1 when made from defaults; -2 for collection 0
  int32_t ownId;     // the collection's own id
};
// Plain data without padding: assignment copies the whole record byte for byte.
static_assert(sizeof(tagSESSIONDATA) == 168, "tagSESSIONDATA layout");

extern "C" {

// Counted start of the value store; the first call creates collection 0.
VEK_API void RmInitSettingsCollection();
// Counted end; when the count falls below 1 every collection and the store are
// destroyed, and every setting reads its default again until it is set anew.
VEK_API void RmQuitSettingsCollection();
// Creates a collection as a copy of sourceSid (of the defaults when sourceSid is
// not a collection in use). Returns its id, or -1 with STSMN_NOSESSION_ERR
// recorded (no store, or 1000 collections in use).
VEK_API int RmCreateSettingsCollection(int sourceSid);
// Deletes collection sid when it is in use and 0 < sid; anything else is
// ignored. Always returns 0.
VEK_API VEKERR RmDeleteSettingsCollection(int sid);
// The calling thread's current collection (the raw value 0xFAFBFCFD reads as 0).
VEK_API int RmGetSID();
// The raw value of the thread's collection field, for trace lines.
VEK_API int RmGetSID4Log();
// Sets the thread's collection without checking it (-1 is stored as 0) and
// returns the previous raw value.
VEK_API int RmSetSID(int sid);
// 1 when sid names a collection in use, else 0.
VEK_API int SessionValid(int sid);
// The collection's client record, or null when sid is not a collection in use.
// The record stays at its address until the store is destroyed.
VEK_API tagSESSIONDATA* SessionData(int sid);
// Writes the image-TLS pair (-1, then 12) into the two consecutive i32 at pair.
VEK_API void ImgInitTls(void* pair);

}  // extern "C"

// Switches the calling thread's collection for a scope and restores the previous
// raw value afterwards (-1 becomes 0 either way).
class VEK_API CSIDSwitch {
 public:
  explicit CSIDSwitch(int sid);
  ~CSIDSwitch();
  CSIDSwitch(const CSIDSwitch&) = default;
  // Copies the stored previous value.
  CSIDSwitch& operator=(const CSIDSwitch& other);

 private:
  uint32_t m_previous;
};
