// The array kinds: CIntArraySettingData (plain, enumeration, bool and set arrays)
// and CDoubleArraySettingData. A value is a shared buffer of `count` elements; a
// collection that changes it first gets a private copy.
#include <cstdarg>

#include "StsMan/StsEnumAccess.h"
#include "StsMan/StsKindOps.h"

using Ops = CStsKindOps;

namespace {
// Out-of-range answers of the element accessors.
constexpr int kIntOutside = static_cast<int>(0xFFFFFFFFu);
// As an int this is -268435457, while GetValAt answers -1 for a bad index. An element may hold
// either number, so the answer alone does not prove that the index was outside.
constexpr int kIntDefaultOutside = static_cast<int>(0xEFFFFFFFu);
constexpr double kDoubleOutside = 4294967295.0;

// A negative count becomes 0, so the loops and index checks below see an empty array.
int Count(int count) { return count > 0 ? count : 0; }
}  // namespace

// Takes ownership of defaults: the destructor frees it with delete[], so it must come from new[]
// and hold at least count elements. A null pointer makes the constructor allocate its own array
// through ArrayCopy.
CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* defaults)
    : m_count(Count(count)),
      m_default(defaults != nullptr ? defaults : Ops::ArrayCopy<int>(nullptr, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_INT, flags, false);
  // The flags are handed over by InitKind, so the test has to follow it. The global value is an
  // array of its own; sharing m_default would let a value change alter the defaults and would free
  // the same memory twice.
  if (IsSetFlg(STSF_GLOBAL)) m_global = Ops::ArrayCopy<int>(m_default, m_count);
}

// Reads the defaults from the argument list up to count elements or the first later value equal to
// end. With count 4, end -1 and the values 5, 7, -1, elements 0 and 1 become 5 and 7 while 2 and 3
// keep what ArrayCopy gave them. A list shorter than count must finish with end, or va_arg reads
// past the arguments.
CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int end, int first, ...)
    : m_count(Count(count)),
      m_default(Ops::ArrayCopy<int>(nullptr, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_INT, flags, false);
  // With count 0 there is no element 0 to write. first is a named parameter and is stored without
  // comparing it with end, so it is kept even when both are equal.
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
  if (IsSetFlg(STSF_GLOBAL)) m_global = Ops::ArrayCopy<int>(m_default, m_count);
}

// Default and global arrays are duplicated, because both objects delete their own. The enumeration
// type is not duplicated: the pointer is taken over as it is.
CIntArraySettingData::CIntArraySettingData(const CIntArraySettingData* source, bool clone)
    : m_count(source->m_count),
      m_default(Ops::ArrayCopy<int>(source->m_default, source->m_count)),
      m_global(source->m_global != nullptr ? Ops::ArrayCopy<int>(source->m_global, source->m_count) : nullptr),
      m_enumType(source->m_enumType),
      m_ownsType(source->m_ownsType) {
  // Counterpart of Drop in the destructor. Without it two settings would give up a type that was
  // taken once.
  CStsEnumOwner::Share(m_enumType, m_ownsType);
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

// m_global is null for a setting without STSF_GLOBAL, which delete[] accepts.
CIntArraySettingData::~CIntArraySettingData() {
  CStsEnumOwner::Drop(m_enumType, m_ownsType);
  Ops::FreeSlot(*this, 8);
  delete[] m_default;
  delete[] m_global;
}

const int* CIntArraySettingData::GetValue() const { return Ops::ArrayGet(*this); }
bool CIntArraySettingData::GetValueCopy(std::vector<int>& out) const { return Ops::ArrayCopyOut(*this, out); }
void CIntArraySettingData::SetValue(const int* values) { Ops::ArraySet(*this, values); }
int CIntArraySettingData::GetValAt(int i) const { return Ops::ArrayGetAt(*this, i, kIntOutside); }
// Reads the default array directly, not the value of a collection, and checks both ends of the
// range because i is signed.
int CIntArraySettingData::GetDefaultAt(int i) const {
  return i >= 0 && i < m_count ? m_default[i] : kIntDefaultOutside;
}
void CIntArraySettingData::SetValAt(int i, int value) { Ops::ArraySetAt(*this, i, value); }
void CIntArraySettingData::SetToDefaultAt(int i, bool force) { Ops::ArraySetToDefaultAt(*this, i, force); }
int* CIntArraySettingData::GetWritableArray() { return Ops::ArrayWritable(*this); }
bool CIntArraySettingData::ChangeDefaultValue(const int* values) { return Ops::ChangeArrayDefault(*this, values); }
bool CIntArraySettingData::IsDefault() const { return Ops::ArrayIsDefault(*this); }
void CIntArraySettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CIntArraySettingData::CopyBetweenSessions(int fromSid, int toSid) {
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 0);
}

// Owns defaults just as the int constructor does, with the same demand for new[] and count
// elements.
CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double* defaults)
    : m_count(Count(count)),
      m_default(defaults != nullptr ? defaults : Ops::ArrayCopy<double>(nullptr, count)),
      m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_DOUBLE, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = Ops::ArrayCopy<double>(m_default, m_count);
}

// Every value sits in the variable part, so with a positive count at least one must follow end.
// With count 3, end 0.0 and the values 0.0, 2.5, 0.0, element 0 is 0.0, element 1 is 2.5 and the
// third value stops the loop. The arguments must be doubles: a plain 2 instead of 2.0 is undefined
// behaviour in va_arg.
CDoubleArraySettingData::CDoubleArraySettingData(uint32_t flags, int count, double end, ...)
    : m_count(Count(count)), m_default(Ops::ArrayCopy<double>(nullptr, count)), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_ARRAY_DOUBLE, flags, false);
  va_list args;
  va_start(args, end);
  for (int i = 0; i < m_count; ++i) {
    const double value = va_arg(args, double);
    if (i > 0 && value == end) break;  // the first value is always kept
    m_default[i] = value;
  }
  va_end(args);
  // Copied after the loop so that the global value starts with the listed defaults.
  if (IsSetFlg(STSF_GLOBAL)) m_global = Ops::ArrayCopy<double>(m_default, m_count);
}

CDoubleArraySettingData::CDoubleArraySettingData(const CDoubleArraySettingData* source, bool clone)
    : m_count(source->m_count),
      m_default(Ops::ArrayCopy<double>(source->m_default, source->m_count)),
      m_global(source->m_global != nullptr ? Ops::ArrayCopy<double>(source->m_global, source->m_count) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CDoubleArraySettingData::~CDoubleArraySettingData() {
  Ops::FreeSlot(*this, 8);
  delete[] m_default;
  delete[] m_global;
}

const double* CDoubleArraySettingData::GetValue() const { return Ops::ArrayGet(*this); }
bool CDoubleArraySettingData::GetValueCopy(std::vector<double>& out) const { return Ops::ArrayCopyOut(*this, out); }
void CDoubleArraySettingData::SetValue(const double* values) { Ops::ArraySet(*this, values); }
double CDoubleArraySettingData::GetValAt(int i) const { return Ops::ArrayGetAt(*this, i, kDoubleOutside); }
// Uses the same outside answer as GetValAt, unlike the int kind.
double CDoubleArraySettingData::GetDefaultAt(int i) const {
  return i >= 0 && i < m_count ? m_default[i] : kDoubleOutside;
}
void CDoubleArraySettingData::SetValAt(int i, double value) { Ops::ArraySetAt(*this, i, value); }
void CDoubleArraySettingData::SetToDefaultAt(int i, bool force) { Ops::ArraySetToDefaultAt(*this, i, force); }
double* CDoubleArraySettingData::GetWritableArray() { return Ops::ArrayWritable(*this); }
bool CDoubleArraySettingData::ChangeDefaultValue(const double* values) {
  return Ops::ChangeArrayDefault(*this, values);
}
bool CDoubleArraySettingData::IsDefault() const { return Ops::ArrayIsDefault(*this); }
void CDoubleArraySettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CDoubleArraySettingData::CopyBetweenSessions(int fromSid, int toSid) {
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 0);
}

// The constructor keeps the array it is given, so the caller's const array is copied first and
// stays the caller's. Handing it over directly would make the destructor delete memory it does not
// own.
CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults) {
  return new CIntArraySettingData(flags, count, Ops::ArrayCopy<int>(defaults, count));
}

CDoubleArraySettingData* CreateDoubleArraySettingData(uint32_t flags, int count, const double* defaults) {
  return new CDoubleArraySettingData(flags, count, Ops::ArrayCopy<double>(defaults, count));
}
