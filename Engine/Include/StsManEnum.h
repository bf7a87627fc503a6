// Settings manager: enumeration types, the named integer values that int and
// int-array settings may carry, so that their text forms can write a value as a
// name, read a name back and split bit-field values into names. Also the free
// functions that create and read enumeration settings.
#pragma once

#include <cstdint>

#include "StsManTypes.h"
#include "VekBase.h"

class CIntSettingData;

// One element of a caller's element array; an array ends with a null name. Packed
// to 12 bytes, the layout callers build their arrays in.
#pragma pack(push, 4)
struct SEnumTypeElement {
  const char* name;
  int value;
};
#pragma pack(pop)
static_assert(sizeof(SEnumTypeElement) == 12, "SEnumTypeElement layout");

// Parser for words that are not element names: an element index or -1.
typedef int (*ENUMFALLBACK)(const char* word);

// A named set of integer values, read-only after construction apart from its
// owner count. Element indices are positions in the order given.
class VEK_API CEnumType {
 public:
  // A copy of other's elements, with fallback (other's when null).
  CEnumType(const CEnumType* other, ENUMFALLBACK fallback);
  // One element per value from first up to, not including, last, named
  // nameOf(value). A value for which nameOf gives null is left out.
  CEnumType(int first, int last, const char* (*nameOf)(int), ENUMFALLBACK fallback);
  // The caller's array up to its null name.
  CEnumType(const SEnumTypeElement* elements, ENUMFALLBACK fallback);
  // Name/value pairs from the argument list, until a null name.
  CEnumType(ENUMFALLBACK fallback, const char* name, int value, ...);
  CEnumType(const char* name, int value, ...);
  ~CEnumType();
  CEnumType(const CEnumType&) = delete;
  CEnumType& operator=(const CEnumType&) = delete;

  int GetNumOfEnums() const { return m_count; }
  // count + 1 elements in the order given; the last one's name is null.
  const SEnumTypeElement* GetElements() const { return m_elements; }
  // The element with exactly this name (case-sensitive), else the fallback's
  // answer, else -1.
  int GetIndexOfName(const char* name) const;
  // The element with the greatest value (unsigned) whose bits all lie in bits and
  // that is not 0; for bits 0 the greatest element with value 0. -1 when none.
  int GetIndexOfGreatestSet(unsigned int bits) const;
  int IncNumOfOwners() { return static_cast<int>(++m_owners); }
  int DecNumOfOwners() { return static_cast<int>(--m_owners); }
  int GetNumOfOwners() const { return static_cast<int>(m_owners); }

 private:
  friend struct CStsEnumAccess;
  // The empty type, for storage that the library fills at load.
  constexpr CEnumType() noexcept
      : m_count(0), m_elements(nullptr), m_valueOrder(nullptr), m_nameOrder(nullptr), m_owners(0), m_fallback(nullptr) {}
  // Copies count elements (null names skipped) and sorts both index lists.
  void Build(const SEnumTypeElement* elements, int count);
  void Release() noexcept;

  int m_count;
  SEnumTypeElement* m_elements;
  int* m_valueOrder;  // element indices by value (unsigned)
  int* m_nameOrder;   // element indices by name (bytes, unsigned)
  uint32_t m_owners;
  ENUMFALLBACK m_fallback;
};

// The boolean type of every bool setting: "FALSE" = 0 and "TRUE" = 1, and a
// fallback that reads "false", "no", "true" and "yes" in any case. Built when the
// library loads and destroyed when it unloads.
extern VEK_API CEnumType& et_BOOL;

// Creates an int setting over type (BOOL over et_BOOL, ENUM otherwise; with
// ownCopy over a private copy that the setting owns) and inserts it under key,
// as the setting wrappers do: the setting already held under key is returned
// (and the new one deleted) when there is one. Flag bit 31 makes a reference
// instead. Null when nothing could be inserted.
VEK_API CBaseSettingData* CreateEnumSetting(const char* key, unsigned int flags, const CEnumType* type, bool ownCopy,
                                            int defaultValue);
// The same over a type built from elements and owned by the setting.
VEK_API CBaseSettingData* CreateEnumSetting(const char* key, unsigned int flags, const SEnumTypeElement* elements,
                                            int defaultValue);
// setting->SetValue(value); nothing for null.
VEK_API void EnumSetVal(CIntSettingData* setting, int value);
// setting->GetValue(); -1 for null.
VEK_API int EnumGetVal(CIntSettingData* setting);
