// Enumeration settings: the int and int-array kinds over an enumeration type
// (ENUM, BOOL, ARRAY_ENUM, ARRAY_BOOL, SET), the ownership of their types, and the
// free functions that create and read enumeration settings.
#include <cstdarg>
#include <vector>

#include "StsMan/StsEnumAccess.h"
#include "StsMan/StsInsert.h"
#include "StsMan/StsKindOps.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

// Builds the int and int-array settings that carry an enumeration type, and decides who frees that
// type. Each constructor keeps the defaults, obtains its type through Take or Build, and then
// passes the matching kind to InitKind. A nonzero m_ownsType stands for one counted owner; Drop
// gives it up and deletes the type when none is left. The ChangeEnumType overloads swap the type
// with the value section held, while the CreateEnumSetting functions hand a new setting to the
// tree and return the one it holds.
CEnumType* CStsEnumOwner::Take(const CEnumType* type, bool ownCopy, uint8_t* owns) {
  *owns = 0;
  if (type == nullptr || type == &et_BOOL) return &et_BOOL;
  if (!ownCopy) return const_cast<CEnumType*>(type);
  // The null fallback argument makes the copy keep the source's fallback. Names are copied too, so
  // the caller may destroy its own type afterwards.
  CEnumType* copy = new CEnumType(type, nullptr);
  copy->IncNumOfOwners();
  *owns = 1;
  return copy;
}

// Only the pointer is passed on, so elements must end with a null name; a null pointer gives an
// empty type.
CEnumType* CStsEnumOwner::Build(const SEnumTypeElement* elements, uint8_t* owns) {
  CEnumType* type = new CEnumType(elements, nullptr);
  type->IncNumOfOwners();
  *owns = 1;
  return type;
}

void CStsEnumOwner::Share(CEnumType* type, uint8_t owns) {
  // A borrowed type and et_BOOL have owns 0 and are not counted, so sharing them needs no lock.
  if (owns == 0 || type == nullptr) return;
  CSection values(kCsValues);
  type->IncNumOfOwners();
}

void CStsEnumOwner::Drop(CEnumType*& type, uint8_t& owns) noexcept {
  if (owns != 0 && type != nullptr) {
    CSection values(kCsValues);
    if (type->DecNumOfOwners() <= 0) delete type;
  }
  // Cleared for borrowed types as well, so a second Drop on the same fields does nothing.
  type = nullptr;
  owns = 0;
}

namespace {

// The address decides, not the contents: a separate type with the elements FALSE and TRUE still
// gives STS_ENUM.
STSTYPES IntKindOf(const CEnumType* type) { return type == &et_BOOL ? STS_BOOL : STS_ENUM; }

// isSet wins over the type, so a set over et_BOOL is STS_SET and not STS_ARRAY_BOOL.
STSTYPES ArrayKindOf(const CEnumType* type, bool isSet) {
  if (isSet) return STS_SET;
  return type == &et_BOOL ? STS_ARRAY_BOOL : STS_ARRAY_ENUM;
}

// Takes over the caller's array instead of copying it, so it must come from new[], as ArrayCopy's
// result does. With null and a count of 0 or less the result is still a one-element array, never
// null.
int* DefaultsOrZeros(int* defaults, int count) {
  return defaults != nullptr ? defaults : CStsKindOps::ArrayCopy<int>(nullptr, count);
}

}  // namespace

// ---- int ----------------------------------------------------------------------

CIntSettingData::CIntSettingData(uint32_t flags, const SEnumTypeElement* elements, int defaultValue)
    : m_default(defaultValue), m_global(defaultValue), m_enumType(nullptr), m_ownsType(0) {
  m_enumType = CStsEnumOwner::Build(elements, &m_ownsType);
  CStsDataAccess::InitKind(*this, STS_ENUM, flags, false);
}

CIntSettingData::CIntSettingData(uint32_t flags, const CEnumType* type, bool ownCopy, int defaultValue)
    : m_default(defaultValue), m_global(defaultValue), m_enumType(nullptr), m_ownsType(0) {
  // The kind is derived from m_enumType and not from the argument, because Take turns a null type
  // into et_BOOL and the setting must then be STS_BOOL.
  m_enumType = CStsEnumOwner::Take(type, ownCopy, &m_ownsType);
  CStsDataAccess::InitKind(*this, IntKindOf(m_enumType), flags, false);
}

// The arguments after value are further name/value pairs closed by a null const char*. The type
// copies the names, so neither they nor the pairs vector need to outlive the constructor.
CIntSettingData::CIntSettingData(uint32_t flags, int defaultValue, const char* name, int value, ...)
    : m_default(defaultValue), m_global(defaultValue), m_enumType(nullptr), m_ownsType(0) {
  va_list args;
  va_start(args, value);
  const std::vector<SEnumTypeElement> pairs = CStsEnumAccess::Pairs(name, value, args);
  va_end(args);
  m_enumType = CStsEnumOwner::Build(pairs.data(), &m_ownsType);
  CStsDataAccess::InitKind(*this, STS_ENUM, flags, false);
}

// Returns false and changes nothing unless the setting is STAYINPENDING. Otherwise the type is
// copied, except et_BOOL, which is used directly.
bool CIntSettingData::ChangeEnumType(const CEnumType* type) {
  return CStsKindOps::ChangeDefault(*this, [&] {
    CStsEnumOwner::Drop(m_enumType, m_ownsType);
    // Null is handled before Take, which would answer it with et_BOOL; here it means a plain int
    // without a type.
    if (type == nullptr) {
      m_type = STS_INT;
      return;
    }
    m_enumType = CStsEnumOwner::Take(type, true, &m_ownsType);
    m_type = IntKindOf(m_enumType);
  });
}

// Works as the overload above, but a list of elements always gives STS_ENUM, even when it spells
// out FALSE and TRUE.
bool CIntSettingData::ChangeEnumType(const SEnumTypeElement* elements) {
  return CStsKindOps::ChangeDefault(*this, [&] {
    CStsEnumOwner::Drop(m_enumType, m_ownsType);
    if (elements == nullptr) {
      m_type = STS_INT;
      return;
    }
    m_enumType = CStsEnumOwner::Build(elements, &m_ownsType);
    m_type = STS_ENUM;
  });
}

// Without a type neither output is written, so the caller should preset them. Either pointer may
// be null when that result is not wanted.
void CIntSettingData::GetEnumElements(const SEnumTypeElement** elements, int* count) const {
  CSection values(kCsValues);
  if (m_enumType == nullptr) return;
  if (elements != nullptr) *elements = m_enumType->GetElements();
  if (count != nullptr) *count = m_enumType->GetNumOfEnums();
}

CIntSettingData* CreateIntSettingData(uint32_t flags, const SEnumTypeElement* elements, int defaultValue) {
  return new CIntSettingData(flags, elements, defaultValue);
}

// With ownCopy false the setting only borrows type, which must then outlive it.
CIntSettingData* CreateIntSettingData(uint32_t flags, const CEnumType* type, bool ownCopy, int defaultValue) {
  return new CIntSettingData(flags, type, ownCopy, defaultValue);
}

// ---- int array ----------------------------------------------------------------

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet,
                                           const CEnumType* type, bool ownCopy)
    : m_count(count > 0 ? count : 0),
      m_default(DefaultsOrZeros(defaults, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  m_enumType = CStsEnumOwner::Take(type, ownCopy, &m_ownsType);
  CStsDataAccess::InitKind(*this, ArrayKindOf(m_enumType, isSet), flags, false);
  // Asked after InitKind, which receives the flags. The global values get an array of their own
  // because writes go into it in place and would otherwise change the default.
  if (IsSetFlg(STSF_GLOBAL)) m_global = CStsKindOps::ArrayCopy<int>(m_default, m_count);
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet,
                                           const SEnumTypeElement* elements)
    : m_count(count > 0 ? count : 0),
      m_default(DefaultsOrZeros(defaults, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  m_enumType = CStsEnumOwner::Build(elements, &m_ownsType);
  // Elements given by the caller never form et_BOOL, so ArrayKindOf is not needed and only isSet
  // chooses the kind.
  CStsDataAccess::InitKind(*this, isSet ? STS_SET : STS_ARRAY_ENUM, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = CStsKindOps::ArrayCopy<int>(m_default, m_count);
}

CIntArraySettingData::CIntArraySettingData(uint32_t flags, int count, int* defaults, bool isSet, const char* name,
                                           int value, ...)
    : m_count(count > 0 ? count : 0),
      m_default(DefaultsOrZeros(defaults, count)),
      m_global(nullptr),
      m_enumType(nullptr),
      m_ownsType(0) {
  va_list args;
  va_start(args, value);
  const std::vector<SEnumTypeElement> pairs = CStsEnumAccess::Pairs(name, value, args);
  va_end(args);
  // pairs.data() is never null, since Pairs adds a terminator even when name is null; the type is
  // then empty.
  m_enumType = CStsEnumOwner::Build(pairs.data(), &m_ownsType);
  CStsDataAccess::InitKind(*this, isSet ? STS_SET : STS_ARRAY_ENUM, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = CStsKindOps::ArrayCopy<int>(m_default, m_count);
}

void CIntArraySettingData::GetEnumElements(const SEnumTypeElement** elements, int* count) const {
  CSection values(kCsValues);
  // The kind is tested as well as the pointer, so an STS_ARRAY_INT setting reports no elements
  // even if it carries a type.
  if (m_type == STS_ARRAY_INT || m_enumType == nullptr) return;
  if (elements != nullptr) *elements = m_enumType->GetElements();
  if (count != nullptr) *count = m_enumType->GetNumOfEnums();
}

CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults, bool isSet,
                                                const CEnumType* type, bool ownCopy) {
  // The constructor takes over the array it is given, so it gets a copy and the caller keeps
  // defaults. Null defaults become count zeros.
  return new CIntArraySettingData(flags, count, CStsKindOps::ArrayCopy<int>(defaults, count), isSet, type, ownCopy);
}

CIntArraySettingData* CreateIntArraySettingData(uint32_t flags, int count, const int* defaults, bool isSet,
                                                const SEnumTypeElement* elements) {
  return new CIntArraySettingData(flags, count, CStsKindOps::ArrayCopy<int>(defaults, count), isSet, elements);
}

// ---- free functions -----------------------------------------------------------

CBaseSettingData* CreateEnumSetting(const char* key, unsigned int flags, const CEnumType* type, bool ownCopy,
                                    int defaultValue) {
  // A reference has no type or default of its own, so the remaining arguments are ignored.
  if (flags & STSF_ISREFERENCE) return vek::sts::InsertReference(key, flags);
  // If the key is already in the tree, the new setting is deleted and the existing one returned,
  // possibly with another type or default. Use only the returned pointer, and expect null when
  // nothing could be inserted.
  return vek::sts::InsertSetting(key, new CIntSettingData(flags & ~STSF_ISREFERENCE, type, ownCopy, defaultValue));
}

CBaseSettingData* CreateEnumSetting(const char* key, unsigned int flags, const SEnumTypeElement* elements,
                                    int defaultValue) {
  if (flags & STSF_ISREFERENCE) return vek::sts::InsertReference(key, flags);
  return vek::sts::InsertSetting(key, new CIntSettingData(flags & ~STSF_ISREFERENCE, elements, defaultValue));
}

void EnumSetVal(CIntSettingData* setting, int value) {
  if (setting != nullptr) setting->SetValue(value);
}

// A missing setting reads as -1, which a caller cannot tell from a stored -1.
int EnumGetVal(CIntSettingData* setting) { return setting != nullptr ? setting->GetValue() : -1; }
