// The array kinds: CIntArraySettingData (plain, enumeration, bool and set arrays)
// and CDoubleArraySettingData. A value is a shared buffer of `count` elements; a
// collection that changes it first gets a private copy.
#include <cstdarg>

#include "StsMan/StsDataAccess.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

namespace {

// Out-of-range answers of the element accessors.
constexpr int kIntOutside = static_cast<int>(0xFFFFFFFFu);
constexpr int kIntDefaultOutside = static_cast<int>(0xEFFFFFFFu);
constexpr double kDoubleOutside = 4294967295.0;

template <typename E>
E* ArrayCopy(const E* values, int count) {
  E* copy = new E[count > 0 ? count : 1]();
  if (values != nullptr && count > 0) std::memcpy(copy, values, sizeof(E) * count);
  return copy;
}

// The operations of both array kinds over their element type. The caller holds
// the value section.
template <typename E>
struct Array {
  CBaseSettingData& d;
  int count;
  E* global;
  const E* def;

  size_t Bytes() const { return sizeof(E) * static_cast<size_t>(count); }

  const E* Get() const { return static_cast<const E*>(CStsDataAccess::BufferGet(d, def, global)); }

  void Set(const E* values) {
    const int32_t slot = CStsDataAccess::Slot(d);
    if (CStsDataAccess::Pending(d) || slot == kStsSlotPending || count <= 0) return;
    if (slot == kStsSlotGlobal) {
      const bool changed = std::memcmp(global, values, Bytes()) != 0;
      std::memmove(global, values, Bytes());
      if (changed) CStsDataAccess::Changed(d);
      return;
    }
    // A private buffer is written in place, a shared one is replaced.
    void* current = nullptr;
    if (CStsDataAccess::EnsureSlot(d, static_cast<uint32_t>(Bytes()), &def, STSMAP_BUFFER)) {
      void* p = CStsDataAccess::Pointer(d);
      current = p != nullptr ? StsLoadAddress(p) : nullptr;
    }
    if (current != nullptr && StsBufferRefs(current) == 1) {
      const bool changed = std::memcmp(current, values, Bytes()) != 0;
      std::memmove(current, values, Bytes());
      if (changed) CStsDataAccess::Changed(d);
    } else if (CStsDataAccess::BufferReplace(d, values, Bytes(), def, Bytes(), [this](const void* old, const void* v) {
                 return std::memcmp(old, v, Bytes()) == 0;
               })) {
      CStsDataAccess::Changed(d);
    }
  }

  E* Writable() {
    const int32_t slot = CStsDataAccess::Slot(d);
    if (CStsDataAccess::Pending(d) || slot == kStsSlotPending || count <= 0) return nullptr;
    if (slot == kStsSlotGlobal) return global;
    return static_cast<E*>(CStsDataAccess::BufferPrivate(d, Bytes(), def));
  }

  void SetAt(int i, E value) {
    if (i < 0 || i >= count) return;
    E* values = Writable();
    if (values == nullptr) return;
    const bool changed = std::memcmp(&values[i], &value, sizeof(E)) != 0;
    values[i] = value;
    if (changed) CStsDataAccess::Changed(d);
  }

  bool IsDefault() const {
    if (CStsDataAccess::Slot(d) == kStsSlotNone) return true;
    const E* values = Get();
    if (values == nullptr) return false;
    for (int i = 0; i < count; ++i) {
      if (!(values[i] == def[i])) return false;
    }
    return true;
  }

  bool CopyOut(std::vector<E>& out) const {
    const E* values = Get();
    if (values == nullptr) {
      out.clear();
      return false;
    }
    out.assign(values, values + count);
    return true;
  }
};

}  // namespace

// The array operations on this object (reads are const for the caller only).
#define VEK_STS_ARRAY(E) \
  Array<E> { *const_cast<CBaseSettingData*>(static_cast<const CBaseSettingData*>(this)), m_count, m_global, m_default }

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* defaults)
    : m_count(count > 0 ? count : 0),
      m_default(defaults != nullptr ? defaults : ArrayCopy<int>(nullptr, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_INT, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = ArrayCopy<int>(m_default, m_count);
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int end, int first, ...)
    : m_count(count > 0 ? count : 0),
      m_default(ArrayCopy<int>(nullptr, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_INT, flags, false);
  if (m_count > 0) {
    m_default[0] = first;
    va_list args;
    va_start(args, first);
    for (int i = 1; i < m_count; ++i) {
      const int value = va_arg(args, int);
      if (value == end) break;
      m_default[i] = value;
    }
    va_end(args);
  }
  if (IsSetFlg(STSF_GLOBAL)) m_global = ArrayCopy<int>(m_default, m_count);
}

CIntArraySettingData::CIntArraySettingData(const CIntArraySettingData* source, bool clone)
    : m_count(source->m_count),
      m_default(ArrayCopy<int>(source->m_default, source->m_count)),
      m_global(source->m_global != nullptr ? ArrayCopy<int>(source->m_global, source->m_count) : nullptr),
      m_enumType(source->m_enumType),
      m_ownsType(0) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CIntArraySettingData::~CIntArraySettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
  delete[] m_default;
  delete[] m_global;
}

const int* CIntArraySettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(int).Get();
  } catch (...) {
    return nullptr;
  }
}

bool CIntArraySettingData::GetValueCopy(std::vector<int>& out) const {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(int).CopyOut(out);
  } catch (...) {
    out.clear();
    return false;
  }
}

void CIntArraySettingData::SetValue(const int* values) {
  try {
    CSection lock(kCsValues);
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (values == nullptr) {
      SetToDefault(false);
      return;
    }
    VEK_STS_ARRAY(int).Set(values);
  } catch (...) {
  }
}

int CIntArraySettingData::GetValAt(int i) const {
  if (i < 0 || i >= m_count) return kIntOutside;
  try {
    CSection values(kCsValues);
    const int* v = VEK_STS_ARRAY(int).Get();
    return v != nullptr ? v[i] : kIntOutside;
  } catch (...) {
    return kIntOutside;
  }
}

int CIntArraySettingData::GetDefaultAt(int i) const {
  return i >= 0 && i < m_count ? m_default[i] : kIntDefaultOutside;
}

void CIntArraySettingData::SetValAt(int i, int value) {
  try {
    CSection values(kCsValues);
    VEK_STS_ARRAY(int).SetAt(i, value);
  } catch (...) {
  }
}

void CIntArraySettingData::SetToDefaultAt(int i, bool force) {
  CSection values(kCsValues);
  if (i < 0 || i >= m_count || m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValAt(i, m_default[i]);
}

int* CIntArraySettingData::GetWritableArray() {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(int).Writable();
  } catch (...) {
    return nullptr;
  }
}

bool CIntArraySettingData::ChangeDefaultValue(const int* values) {
  CSection lock(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  if (values != nullptr) {
    for (int i = 0; i < m_count; ++i) m_default[i] = values[i];
  }
  return true;
}

bool CIntArraySettingData::IsDefault() const {
  CSection values(kCsValues);
  return VEK_STS_ARRAY(int).IsDefault();
}

void CIntArraySettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CIntArraySettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 0);
}

CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double* defaults)
    : m_count(count > 0 ? count : 0),
      m_default(defaults != nullptr ? defaults : ArrayCopy<double>(nullptr, count)),
      m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_DOUBLE, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = ArrayCopy<double>(m_default, m_count);
}

CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double end, ...)
    : m_count(count > 0 ? count : 0), m_default(ArrayCopy<double>(nullptr, count)), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_DOUBLE, flags, false);
  va_list args;
  va_start(args, end);
  for (int i = 0; i < m_count; ++i) {
    const double value = va_arg(args, double);
    if (i > 0 && value == end) break;
    m_default[i] = value;
  }
  va_end(args);
  if (IsSetFlg(STSF_GLOBAL)) m_global = ArrayCopy<double>(m_default, m_count);
}

CDoubleArraySettingData::CDoubleArraySettingData(const CDoubleArraySettingData* source, bool clone)
    : m_count(source->m_count),
      m_default(ArrayCopy<double>(source->m_default, source->m_count)),
      m_global(source->m_global != nullptr ? ArrayCopy<double>(source->m_global, source->m_count) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CDoubleArraySettingData::~CDoubleArraySettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
  delete[] m_default;
  delete[] m_global;
}

const double* CDoubleArraySettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(double).Get();
  } catch (...) {
    return nullptr;
  }
}

bool CDoubleArraySettingData::GetValueCopy(std::vector<double>& out) const {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(double).CopyOut(out);
  } catch (...) {
    out.clear();
    return false;
  }
}

void CDoubleArraySettingData::SetValue(const double* values) {
  try {
    CSection lock(kCsValues);
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (values == nullptr) {
      SetToDefault(false);
      return;
    }
    VEK_STS_ARRAY(double).Set(values);
  } catch (...) {
  }
}

double CDoubleArraySettingData::GetValAt(int i) const {
  if (i < 0 || i >= m_count) return kDoubleOutside;
  try {
    CSection values(kCsValues);
    const double* v = VEK_STS_ARRAY(double).Get();
    return v != nullptr ? v[i] : kDoubleOutside;
  } catch (...) {
    return kDoubleOutside;
  }
}

double CDoubleArraySettingData::GetDefaultAt(int i) const {
  return i >= 0 && i < m_count ? m_default[i] : kDoubleOutside;
}

void CDoubleArraySettingData::SetValAt(int i, double value) {
  try {
    CSection values(kCsValues);
    VEK_STS_ARRAY(double).SetAt(i, value);
  } catch (...) {
  }
}

void CDoubleArraySettingData::SetToDefaultAt(int i, bool force) {
  CSection values(kCsValues);
  if (i < 0 || i >= m_count || m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValAt(i, m_default[i]);
}

double* CDoubleArraySettingData::GetWritableArray() {
  try {
    CSection values(kCsValues);
    return VEK_STS_ARRAY(double).Writable();
  } catch (...) {
    return nullptr;
  }
}

bool CDoubleArraySettingData::ChangeDefaultValue(const double* values) {
  CSection lock(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  if (values != nullptr) {
    for (int i = 0; i < m_count; ++i) m_default[i] = values[i];
  }
  return true;
}

bool CDoubleArraySettingData::IsDefault() const {
  CSection values(kCsValues);
  return VEK_STS_ARRAY(double).IsDefault();
}

void CDoubleArraySettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CDoubleArraySettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 0);
}

CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults) {
  return new CIntArraySettingData(flags, count, ArrayCopy<int>(defaults, count));
}

CDoubleArraySettingData* CreateDoubleArraySettingData(uint32_t flags, int count, const double* defaults) {
  return new CDoubleArraySettingData(flags, count, ArrayCopy<double>(defaults, count));
}
