// Settings manager: setting types, the setting flag word and the result codes of
// setting text and store operations, shared by the tree, the value kinds and the
// store.
#pragma once

#include <cstdint>

#include "VekBase.h"

class CStsTreeNode;
class CBaseSettingData;

// Type of a setting value object.
enum STSTYPES : uint32_t {
  STS_UNDEFINED = 0,  // untyped pending placeholder (CBaseSettingData)
  STS_ENUM = 1,       // CIntSettingData over an enumeration type
  STS_INT = 2,        // CIntSettingData without enumeration type
  STS_DOUBLE = 3,
  STS_BOOL = 4,  // CIntSettingData over the boolean type
  STS_STRING = 5,
  STS_USTRING = 6,
  STS_ARRAY_INT = 7,
  STS_ARRAY_DOUBLE = 8,
  STS_ARRAY_ENUM = 9,
  STS_ARRAY_BOOL = 10,
  STS_SET = 11,  // int array, each element a set of enumeration bits
  STS_REFERENCE = 12,
};

// The 32-bit flag word of a setting.
typedef uint32_t STSFLAGS;

inline constexpr STSFLAGS STSF_HIDDEN = 0x1;            // left out of enumeration and default-valued saves
inline constexpr STSFLAGS STSF_INFO = 0x2;              // informative (dump only)
inline constexpr STSFLAGS STSF_DONTSAVE = 0x4;          // never written by subtree saves
inline constexpr STSFLAGS STSF_GLOBAL = 0x8;            // one value for all collections, kept in the object
inline constexpr STSFLAGS STSF_ENCRYPT = 0x10;          // text form passes through the crypt plug-in
inline constexpr STSFLAGS STSF_USER = 0x20;             // slot releasable, node deletable
inline constexpr STSFLAGS STSF_BITFIELD = 0x40;         // informative (dump only)
inline constexpr STSFLAGS STSF_STAYINPENDING = 0x80;    // keeps texts until LeavePendingState
inline constexpr STSFLAGS STSF_CLONEDBIT = 0x100;       // copy made for a clone
inline constexpr STSFLAGS STSF_DONTSETTODEFAULT = 0x200;  // skipped by the set-to-default walks
inline constexpr STSFLAGS STSF_SLINK = 0x400;           // string naming the target subtree of a link
inline constexpr STSFLAGS STSF_DONTINHERIT = 0x40000000u;  // value per collection, zero in new collections
inline constexpr STSFLAGS STSF_ISREFERENCE = 0x80000000u;  // wrapper constructors only: make a reference

// Result of setting text operations and store lookups.
enum tagSTSIRC : int32_t {
  STSIRC_OK = 0,
  STSIRC_SHORTBUFFER = -1,  // buffer too short; the needed size was stored
  STSIRC_VALUELESS = -2,    // no value (a reference without target, no text)
  STSIRC_BADTEXT = -3,      // the text could not be read
  STSIRC_NOCRYPT = -4,      // the crypt plug-in is missing (ENCRYPT settings)
  STSIRC_BADSID = 1,        // collection id out of range or not in use
  STSIRC_BADSLOT = 2,       // slot beyond the map or not allocated
  STSIRC_EXCEPTION = 3,     // an exception (or an invalid argument) stopped the lookup
  STSIRC_NOSLOT = 4,        // the setting has no store slot
  STSIRC_NOSTORE = 5,       // no collection exists
};
