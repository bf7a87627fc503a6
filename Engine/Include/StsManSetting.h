// Settings manager: typed setting wrappers and the library's static settings.
//
// Constructing a wrapper creates the setting's data, inserts it into the settings
// tree under a dotted key and keeps the data the tree holds there (a module that
// declares an existing key gets the existing setting; the new default is then
// ignored). From then on the wrapper reads and writes the value like a variable of
// its type, in the calling thread's current settings collection. Flag bit 31
// (STSF_ISREFERENCE) makes the setting a reference that stands for the setting at
// the corresponding place below a symbolic link.
//
// A setting is missing when the wrapper holds no data, when it is a reference
// without target, or when the setting under the key (or the reference's target) is
// of another kind than the wrapper's: reads then give -1, false, 0.0 or null and
// writes do nothing. Writes hold the value section (numbered section 5), so a +=
// is atomic against other wrapper writes; reads take no lock of their own.
#pragma once

#include "StsManData.h"
#include "StsManEnum.h"
#include "VekBase.h"

struct CStsStatics;

class VEK_API CIntSetting {
 public:
  CIntSetting(const char* key, unsigned int flags, int defaultValue);
  // The setting data (a reference's target); null when missing.
  CIntSettingData* operator->() const;
  operator int() const;  // -1 when missing
  CIntSetting& operator=(int value);
  CIntSetting& operator+=(int value);
  CIntSetting& operator-=(int value);

 private:
  CBaseSettingData* m_data;
};

class VEK_API CBoolSetting {
 public:
  CBoolSetting(const char* key, unsigned int flags, bool defaultValue);
  CIntSettingData* operator->() const;
  operator bool() const;  // false when missing
  CBoolSetting& operator=(bool value);

 private:
  friend struct CStsStatics;
  constexpr explicit CBoolSetting(decltype(nullptr)) noexcept : m_data(nullptr) {}
  CBaseSettingData* m_data;
};

class VEK_API CDoubleSetting {
 public:
  CDoubleSetting(const char* key, unsigned int flags, double defaultValue);
  CDoubleSettingData* operator->() const;
  operator double() const;  // 0.0 when missing
  CDoubleSetting& operator=(double value);
  CDoubleSetting& operator+=(double value);
  CDoubleSetting& operator-=(double value);

 private:
  CBaseSettingData* m_data;
};

// The text read stays valid until the same collection's value is written again.
class VEK_API CStringSetting {
 public:
  CStringSetting(const char* key, unsigned int flags, const char* defaultValue);
  CStringSettingData* operator->() const;
  operator const char*() const;  // null when missing
  CStringSetting& operator=(const char* value);

 private:
  friend struct CStsStatics;
  constexpr explicit CStringSetting(decltype(nullptr)) noexcept : m_data(nullptr) {}
  CBaseSettingData* m_data;
};

class VEK_API CUStringSetting {
 public:
  CUStringSetting(const char* key, unsigned int flags, const char16_t* defaultValue);
  CUStringSettingData* operator->() const;
  operator const char16_t*() const;  // null when missing
  CUStringSetting& operator=(const char16_t* value);

 private:
  friend struct CStsStatics;
  constexpr explicit CUStringSetting(decltype(nullptr)) noexcept : m_data(nullptr) {}
  CBaseSettingData* m_data;
};

// A non-null type gives an enumeration array over it (a set with isSet), kept or
// privately copied with ownCopy; a null type a plain int array.
class VEK_API CIntArraySetting {
 public:
  // count values copied from values (zeros for null).
  CIntArraySetting(const char* key, unsigned int flags, int count, const int* values, const CEnumType* type,
                   bool isSet, bool ownCopy);
  // count copies of fill.
  CIntArraySetting(int fill, const char* key, unsigned int flags, int count, const CEnumType* type, bool isSet,
                   bool ownCopy);
  // first, then the further int arguments up to the one equal to end (not kept)
  // or count values; the rest 0.
  CIntArraySetting(const char* key, unsigned int flags, int count, int end, const CEnumType* type, bool isSet,
                   bool ownCopy, int first, ...);
  CIntArraySettingData* operator->() const;
  operator const int*() const;  // null when missing
  // Copies the setting's count elements from values.
  CIntArraySetting& operator=(const int* values);

 private:
  CBaseSettingData* m_data;
};

class VEK_API CDoubleArraySetting {
 public:
  CDoubleArraySetting(const char* key, unsigned int flags, int count, const double* values);
  CDoubleArraySetting(double fill, const char* key, unsigned int flags, int count);
  // first, then the further double arguments up to the one equal to end (not
  // kept) or count values; the rest 0.
  CDoubleArraySetting(const char* key, unsigned int flags, int count, double end, double first, ...);
  CDoubleArraySettingData* operator->() const;
  operator const double*() const;  // null when missing
  CDoubleArraySetting& operator=(const double* values);

 private:
  CBaseSettingData* m_data;
};

// The library's static settings, built while the library loads.
// "Kernel.Talbrin.Spell.VerticalDictionaries": not read by the library.
extern VEK_API CStringSetting sts_splVertDicts;
// "Kernel.DumpError" (GLOBAL): while true, every recorded error code is appended
// to the error dump file.
extern VEK_API CBoolSetting sts_dumpError;
// "Kernel.DumpErrorFile" (GLOBAL): the error dump file; the default "VekErr.log"
// stands for that name in the system temporary folder.
extern VEK_API CUStringSetting sts_dumpErrorFileW;
