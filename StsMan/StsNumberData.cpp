// The number kinds: CIntSettingData (INT; ENUM and BOOL over an enumeration
// type) and CDoubleSettingData, each value a plain 4- or 8-byte slot.
#include "StsMan/StsEnumAccess.h"
#include "StsMan/StsKindOps.h"

using Ops = CStsKindOps;

// Gives the int and double settings their construction, copying, release and access, nearly all of
// it by passing the object to templates in CStsKindOps and CStsDataAccess. Constructors set the
// default and the global value to the same number before InitKind runs; copies take the source's
// members first, then InitCopy, then the values. The accessors add just the value type, the slot
// size and a number for reads. Both classes follow one pattern, so a change to one usually belongs
// in the other.
CIntSettingData::CIntSettingData(uint32_t flags, int defaultValue)
    : m_default(defaultValue), m_global(defaultValue), m_enumType(nullptr), m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_INT, flags, false);
}

// A copy shares the enumeration type (one more owner when the source owns it).
CIntSettingData::CIntSettingData(const CIntSettingData* source, bool clone)
    : m_default(source->m_default),
      m_global(source->m_global),
      m_enumType(source->m_enumType),
      m_ownsType(source->m_ownsType) {
  // Share works on the pointer and ownership mark just taken from the source, and the destructor's
  // Drop is its counterpart; without it two settings would drop one share.
  CStsEnumOwner::Share(m_enumType, m_ownsType);
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

// While STAYINPENDING the slot is an 8-byte text slot.
CIntSettingData::~CIntSettingData() {
  CStsEnumOwner::Drop(m_enumType, m_ownsType);
  Ops::FreeSlot(*this, IsSetFlg(STSF_STAYINPENDING) ? 8 : 4);
}

// The same -1 is what CIntSetting yields without data, and it can also be a real value.
int CIntSettingData::GetValue() const { return Ops::NumberGet<CIntSettingData, int32_t>(*this, -1); }
void CIntSettingData::SetValue(int value) { Ops::NumberSet<CIntSettingData, int32_t>(*this, value); }
bool CIntSettingData::IsDefault() const { return Ops::NumberIsDefault(*this); }
void CIntSettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CIntSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  // The 4 is the size of the int32_t slot that GetValue and SetValue use.
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 4);
}
bool CIntSettingData::ChangeDefaultValue(int value) {
  // The assignment runs inside ChangeDefault, which decides when m_default changes; m_global is
  // not assigned here.
  return Ops::ChangeDefault(*this, [&] { m_default = value; });
}

CDoubleSettingData::CDoubleSettingData(uint32_t flags, double defaultValue)
    : m_default(defaultValue), m_global(defaultValue) {
  CStsDataAccess::InitKind(*this, STS_DOUBLE, flags, false);
}

CDoubleSettingData::CDoubleSettingData(const CDoubleSettingData* source, bool clone)
    : m_default(source->m_default), m_global(source->m_global) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

// Number and pending text both take 8 bytes, so no flag test is needed here.
CDoubleSettingData::~CDoubleSettingData() { Ops::FreeSlot(*this, 8); }

double CDoubleSettingData::GetValue() const { return Ops::NumberGet<CDoubleSettingData, double>(*this, -1.0); }
void CDoubleSettingData::SetValue(double value) { Ops::NumberSet<CDoubleSettingData, double>(*this, value); }
bool CDoubleSettingData::IsDefault() const { return Ops::NumberIsDefault(*this); }
void CDoubleSettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CDoubleSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 8);
}
bool CDoubleSettingData::ChangeDefaultValue(double value) {
  return Ops::ChangeDefault(*this, [&] { m_default = value; });
}

CIntSettingData* CreateIntSettingData(uint32_t flags, int defaultValue) {
  return new CIntSettingData(flags, defaultValue);
}

CDoubleSettingData* CreateDoubleSettingData(uint32_t flags, double defaultValue) {
  return new CDoubleSettingData(flags, defaultValue);
}
