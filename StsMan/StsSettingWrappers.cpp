// The typed setting wrappers: each builds its setting data, inserts it under its
// key (the setting already there wins) and then reads and writes the value of the
// calling thread's current collection.
#include <cstdarg>
#include <vector>

#include "StsManSetting.h"
#include "StsManTree.h"
#include "StsMan/StsInsert.h"
#include "StsMan/StsKindOps.h"
#include "VekCS.h"

namespace vek::sts {

// Connects the typed wrapper objects to the settings tree. A constructor hands Declare a way to
// build its data, and the wrapper keeps only the pointer that InsertSetting or InsertReference
// returns. When the key is already held, the new data is deleted and the wrapper shares the older
// setting, so the later default has no effect. Reads go through Data and writes through Write;
// both call Resolve, which follows a reference and checks the kind before the cast. A failed
// declaration leaves a null pointer, which reads answer with a fallback and assignments ignore.
CBaseSettingData* InsertSetting(const char* key, CBaseSettingData* data) {
  CBaseSettingData* held = ::AddChildNodeSPtr(key, data);
  // This also covers a null result, where the tree took nothing and the new data would otherwise
  // leak.
  if (held != data) delete data;
  return held;
}

CBaseSettingData* InsertReference(const char* key, uint32_t flags) {
  CBaseSettingData* held = InsertSetting(key, new CRefSettingData(flags & ~STSF_ISREFERENCE));
  if (held != nullptr) {
    // Tries to bind at once for the current collection; where that gives no target,
    // CRefSettingData::GetValue tries again on read. The setting held here may be an older one,
    // not the reference just built.
    if (CStsTreeNode* link = held->GetSLinkNode()) link->SetReferenceOnOrigin(held->GetContainingNode());
  }
  return held;
}

CBaseSettingData* Resolve(CBaseSettingData* data, uint32_t kinds) noexcept {
  // One step is enough, because CRefSettingData::SetValue refuses another reference as target. The
  // target is that of the current collection, so the result must not be kept across a change of
  // collection.
  if (data != nullptr && data->GetType() == STS_REFERENCE) data = static_cast<CRefSettingData*>(data)->GetValue();
  // This test is what makes the callers' static_cast valid. A CDoubleSetting whose key already
  // holds an INT setting gets null here, so it reads 0.0 and its writes do nothing.
  if (data == nullptr || (kinds & KindBit(data->GetType())) == 0) return nullptr;
  return data;
}

}  // namespace vek::sts

namespace {

using vek::sts::KindBit;
using vek::sts::Resolve;

// Builds the setting (or, for flag bit 31, a reference) and inserts it.
template <typename Make>
CBaseSettingData* Declare(const char* key, unsigned int flags, Make make) {
  try {
    if (flags & STSF_ISREFERENCE) return vek::sts::InsertReference(key, flags);
    return vek::sts::InsertSetting(key, make(flags & ~STSF_ISREFERENCE));
  } catch (...) {
    // Constructors therefore do not throw when building or inserting fails; the wrapper just has
    // no data.
    return nullptr;
  }
}

// A write: under the value section, traced as every entry to it; an exception
// from the data leaves the value as it was.
template <typename Kind, typename Fn>
void Write(CBaseSettingData* data, uint32_t kinds, Fn fn) noexcept {
  try {
    // Held across both Resolve and fn, so the read and the write inside += or -= form one step for
    // other users of this section.
    ENTER_CRITICAL_SECTION values(CS_SETTINGS_VALUES);
    if (CBaseSettingData* d = Resolve(data, kinds)) fn(*static_cast<Kind*>(d));
  } catch (...) {
  }
}

template <typename Kind>
Kind* Data(CBaseSettingData* data, uint32_t kinds) {
  // The cast is unchecked, so kinds must name only types whose data really is a Kind.
  return static_cast<Kind*>(Resolve(data, kinds));
}

// CIntSetting and CBoolSetting share this mask, so either can sit on data the other declared: an
// int of 7 reads as true.
constexpr uint32_t kIntKinds = vek::sts::kIntKinds;
constexpr uint32_t kIntArrayKinds = vek::sts::kIntArrayKinds;
constexpr uint32_t kDoubleKind = KindBit(STS_DOUBLE);
constexpr uint32_t kStringKind = KindBit(STS_STRING);
constexpr uint32_t kUStringKind = KindBit(STS_USTRING);
constexpr uint32_t kDoubleArrayKind = KindBit(STS_ARRAY_DOUBLE);

CBaseSettingData* MakeIntArray(unsigned int flags, int count, int* values, const CEnumType* type, bool isSet,
                               bool ownCopy) {
  // Without an enumeration type, isSet and ownCopy have no meaning and are dropped.
  if (type == nullptr) return new CIntArraySettingData(flags, count, values);
  return new CIntArraySettingData(flags, count, values, isSet, type, ownCopy);
}

// Declares an array setting over defaults (new[], count entries), which the
// setting takes over; a reference releases them.
template <typename E, typename Make>
CBaseSettingData* DeclareArray(const char* key, unsigned int flags, E* defaults, Make make) {
  if (flags & STSF_ISREFERENCE) {
    delete[] defaults;
    // Declare takes its reference branch before it would call this function, so the null is never
    // inserted.
    return Declare(key, flags, [](unsigned int) -> CBaseSettingData* { return nullptr; });
  }
  CBaseSettingData* data = nullptr;
  try {
    // Built here and not inside Declare, whose catch does not know about defaults and could not
    // release them. The reference bit is already clear at this point.
    data = make(flags, defaults);
  } catch (...) {
    delete[] defaults;
    return nullptr;
  }
  // The array now belongs to data, so it must not be deleted here, even if the key turns out to be
  // held.
  return Declare(key, flags, [&](unsigned int) { return data; });
}

}  // namespace

// ---- int ----------------------------------------------------------------------

CIntSetting::CIntSetting(const char* key, unsigned int flags, int defaultValue)
    : m_data(Declare(key, flags, [&](unsigned int f) { return new CIntSettingData(f, defaultValue); })) {}

// Null when there is no int-kind data; unlike the conversion below, this has no fallback, so ->
// needs a setting that resolves.
CIntSettingData* CIntSetting::operator->() const { return Data<CIntSettingData>(m_data, kIntKinds); }

CIntSetting::operator int() const {
  const CIntSettingData* d = Data<CIntSettingData>(m_data, kIntKinds);
  return d != nullptr ? d->GetValue() : -1;
}

CIntSetting& CIntSetting::operator=(int value) {
  Write<CIntSettingData>(m_data, kIntKinds, [&](CIntSettingData& d) { d.SetValue(value); });
  return *this;
}

CIntSetting& CIntSetting::operator+=(int value) {
  Write<CIntSettingData>(m_data, kIntKinds, [&](CIntSettingData& d) {
    // Added as unsigned because signed overflow is undefined: 2147483647 + 1 wraps to -2147483648.
    // Without data the function is not run at all, so nothing is computed from the -1 fallback.
    d.SetValue(static_cast<int>(static_cast<uint32_t>(d.GetValue()) + static_cast<uint32_t>(value)));
  });
  return *this;
}

CIntSetting& CIntSetting::operator-=(int value) {
  Write<CIntSettingData>(m_data, kIntKinds, [&](CIntSettingData& d) {
    // Wraps the same way downwards: -2147483648 - 1 gives 2147483647.
    d.SetValue(static_cast<int>(static_cast<uint32_t>(d.GetValue()) - static_cast<uint32_t>(value)));
  });
  return *this;
}

// ---- bool ---------------------------------------------------------------------

CBoolSetting::CBoolSetting(const char* key, unsigned int flags, bool defaultValue)
    : m_data(Declare(key, flags,
                     [&](unsigned int f) { return new CIntSettingData(f, &et_BOOL, false, defaultValue ? 1 : 0); })) {
}

CIntSettingData* CBoolSetting::operator->() const { return Data<CIntSettingData>(m_data, kIntKinds); }

CBoolSetting::operator bool() const {
  const CIntSettingData* d = Data<CIntSettingData>(m_data, kIntKinds);
  // Missing data reads as false, not as the -1 of the int wrapper, which would count as true.
  return d != nullptr && d->GetValue() != 0;
}

CBoolSetting& CBoolSetting::operator=(bool value) {
  Write<CIntSettingData>(m_data, kIntKinds, [&](CIntSettingData& d) { d.SetValue(value ? 1 : 0); });
  return *this;
}

// ---- double -------------------------------------------------------------------

CDoubleSetting::CDoubleSetting(const char* key, unsigned int flags, double defaultValue)
    : m_data(Declare(key, flags, [&](unsigned int f) { return new CDoubleSettingData(f, defaultValue); })) {}

CDoubleSettingData* CDoubleSetting::operator->() const { return Data<CDoubleSettingData>(m_data, kDoubleKind); }

CDoubleSetting::operator double() const {
  const CDoubleSettingData* d = Data<CDoubleSettingData>(m_data, kDoubleKind);
  // The fallback differs from the int wrapper's -1, so a missing double setting cannot be told
  // from a stored 0.0.
  return d != nullptr ? d->GetValue() : 0.0;
}

CDoubleSetting& CDoubleSetting::operator=(double value) {
  Write<CDoubleSettingData>(m_data, kDoubleKind, [&](CDoubleSettingData& d) { d.SetValue(value); });
  return *this;
}

CDoubleSetting& CDoubleSetting::operator+=(double value) {
  Write<CDoubleSettingData>(m_data, kDoubleKind, [&](CDoubleSettingData& d) { d.SetValue(d.GetValue() + value); });
  return *this;
}

CDoubleSetting& CDoubleSetting::operator-=(double value) {
  Write<CDoubleSettingData>(m_data, kDoubleKind, [&](CDoubleSettingData& d) { d.SetValue(d.GetValue() - value); });
  return *this;
}

// ---- strings ------------------------------------------------------------------

CStringSetting::CStringSetting(const char* key, unsigned int flags, const char* defaultValue)
    : m_data(Declare(key, flags,
                     [&](unsigned int f) { return new CStringSettingData(f, defaultValue, nullptr); })) {}

CStringSettingData* CStringSetting::operator->() const { return Data<CStringSettingData>(m_data, kStringKind); }

CStringSetting::operator const char*() const {
  const CStringSettingData* d = Data<CStringSettingData>(m_data, kStringKind);
  // Can be null, so test it before handing it to functions that expect a string.
  return d != nullptr ? d->GetValue() : nullptr;
}

CStringSetting& CStringSetting::operator=(const char* value) {
  Write<CStringSettingData>(m_data, kStringKind, [&](CStringSettingData& d) { d.SetValue(value); });
  return *this;
}

CUStringSetting::CUStringSetting(const char* key, unsigned int flags, const char16_t* defaultValue)
    : m_data(Declare(key, flags, [&](unsigned int f) { return new CUStringSettingData(f, defaultValue); })) {}

CUStringSettingData* CUStringSetting::operator->() const { return Data<CUStringSettingData>(m_data, kUStringKind); }

// Narrow and char16_t strings have separate kind masks, so data of one is never read as the other;
// a mismatch gives null.
CUStringSetting::operator const char16_t*() const {
  const CUStringSettingData* d = Data<CUStringSettingData>(m_data, kUStringKind);
  return d != nullptr ? d->GetValue() : nullptr;
}

CUStringSetting& CUStringSetting::operator=(const char16_t* value) {
  Write<CUStringSettingData>(m_data, kUStringKind, [&](CUStringSettingData& d) { d.SetValue(value); });
  return *this;
}

// ---- arrays -------------------------------------------------------------------

namespace {

// count defaults from the argument list: first, then further values up to the
// one equal to end (not kept) or count values; the rest 0.
template <typename E>
E* VarDefaults(int count, E end, E first, va_list args) {
  // A null source gives count zeros, which is what entries after the end marker keep. With count
  // 5, end -1 and the values 3, 4, -1 the result is 3, 4, 0, 0, 0.
  E* values = CStsKindOps::ArrayCopy<E>(nullptr, count);
  // Stored without comparing it to end, so a first value equal to end is kept and reading goes on.
  if (count > 0) values[0] = first;
  for (int i = 1; i < count; ++i) {
    // The arguments must have exactly type E: in a double list, write 2.0, since an int 2 would be
    // read as a double, which is undefined.
    const E v = va_arg(args, E);
    // A list shorter than count must contain end, or the loop reads past the arguments; a full
    // list needs none. For doubles the match is exact, and a NaN end never matches.
    if (v == end) break;
    values[i] = v;
  }
  return values;
}

}  // namespace

// Works on a copy of values, so the caller keeps its own array and DeclareArray can take over or
// delete the copy.
CIntArraySetting::CIntArraySetting(const char* key, unsigned int flags, int count, const int* values,
                                   const CEnumType* type, bool isSet, bool ownCopy)
    : m_data(DeclareArray(key, flags, CStsKindOps::ArrayCopy<int>(values, count), [&](unsigned int f, int* d) {
        return MakeIntArray(f, count, d, type, isSet, ownCopy);
      })) {}

// The leading fill tells this overload apart from the ones that start with the key.
CIntArraySetting::CIntArraySetting(int fill, const char* key, unsigned int flags, int count, const CEnumType* type,
                                   bool isSet, bool ownCopy)
    : m_data(nullptr) {
  int* defaults = CStsKindOps::ArrayCopy<int>(nullptr, count);
  for (int i = 0; i < count; ++i) defaults[i] = fill;
  m_data = DeclareArray(key, flags, defaults,
                        [&](unsigned int f, int* d) { return MakeIntArray(f, count, d, type, isSet, ownCopy); });
}

CIntArraySetting::CIntArraySetting(const char* key, unsigned int flags, int count, int end, const CEnumType* type,
                                   bool isSet, bool ownCopy, int first, ...)
    : m_data(nullptr) {
  va_list args;
  va_start(args, first);
  // Runs between va_start and va_end, which must both be in this function; first is the last named
  // parameter, as va_start requires.
  int* defaults = VarDefaults<int>(count, end, first, args);
  va_end(args);
  m_data = DeclareArray(key, flags, defaults,
                        [&](unsigned int f, int* d) { return MakeIntArray(f, count, d, type, isSet, ownCopy); });
}

CIntArraySettingData* CIntArraySetting::operator->() const {
  return Data<CIntArraySettingData>(m_data, kIntArrayKinds);
}

CIntArraySetting::operator const int*() const {
  const CIntArraySettingData* d = Data<CIntArraySettingData>(m_data, kIntArrayKinds);
  // No length comes with the pointer. If the key was declared earlier with another count, the
  // array has that setting's length, not this wrapper's.
  return d != nullptr ? d->GetValue() : nullptr;
}

CIntArraySetting& CIntArraySetting::operator=(const int* values) {
  // Only the pointer is passed, so values must have at least as many entries as the setting held
  // in the tree.
  Write<CIntArraySettingData>(m_data, kIntArrayKinds, [&](CIntArraySettingData& d) { d.SetValue(values); });
  return *this;
}

CDoubleArraySetting::CDoubleArraySetting(const char* key, unsigned int flags, int count, const double* values)
    : m_data(DeclareArray(key, flags, CStsKindOps::ArrayCopy<double>(values, count),
                          [&](unsigned int f, double* d) { return new CDoubleArraySettingData(f, count, d); })) {}

CDoubleArraySetting::CDoubleArraySetting(double fill, const char* key, unsigned int flags, int count)
    : m_data(nullptr) {
  // Starts as zeros and is then filled; m_data is assigned in the body because the defaults must
  // be complete before DeclareArray takes them.
  double* defaults = CStsKindOps::ArrayCopy<double>(nullptr, count);
  for (int i = 0; i < count; ++i) defaults[i] = fill;
  m_data = DeclareArray(key, flags, defaults,
                        [&](unsigned int f, double* d) { return new CDoubleArraySettingData(f, count, d); });
}

// Here end comes before first, so that first stays the last named parameter and the remaining
// values follow it directly.
CDoubleArraySetting::CDoubleArraySetting(const char* key, unsigned int flags, int count, double end, double first,
                                         ...)
    : m_data(nullptr) {
  va_list args;
  va_start(args, first);
  double* defaults = VarDefaults<double>(count, end, first, args);
  va_end(args);
  m_data = DeclareArray(key, flags, defaults,
                        [&](unsigned int f, double* d) { return new CDoubleArraySettingData(f, count, d); });
}

CDoubleArraySettingData* CDoubleArraySetting::operator->() const {
  return Data<CDoubleArraySettingData>(m_data, kDoubleArrayKind);
}

CDoubleArraySetting::operator const double*() const {
  const CDoubleArraySettingData* d = Data<CDoubleArraySettingData>(m_data, kDoubleArrayKind);
  return d != nullptr ? d->GetValue() : nullptr;
}

CDoubleArraySetting& CDoubleArraySetting::operator=(const double* values) {
  // As with the int array, the length is that of the held setting, and values must cover it.
  Write<CDoubleArraySettingData>(m_data, kDoubleArrayKind, [&](CDoubleArraySettingData& d) { d.SetValue(values); });
  return *this;
}
