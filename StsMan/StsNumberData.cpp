// The number kinds: CIntSettingData (INT; ENUM and BOOL over an enumeration
// type) and CDoubleSettingData, each value a plain 4- or 8-byte slot.
#include "StsMan/StsDataAccess.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

CIntSettingData::CIntSettingData(uint32_t flags, int defaultValue)
    : m_default(defaultValue), m_global(defaultValue), m_enumType(nullptr), m_ownsType(0) {
  CStsDataAccess::InitKind(*this, STS_INT, flags, false);
}

CIntSettingData::CIntSettingData(const CIntSettingData* source, bool clone)
    : m_default(source->m_default), m_global(source->m_global), m_enumType(source->m_enumType), m_ownsType(0) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CIntSettingData::~CIntSettingData() {
  try {
    CSection values(kCsValues);
    // While STAYINPENDING the slot is an 8-byte text slot.
    FreeSlot(IsSetFlg(STSF_STAYINPENDING) ? 8 : 4);
  } catch (...) {
  }
}

int CIntSettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return CStsDataAccess::NumberGet<int32_t>(*this, m_default, m_global, -1);
  } catch (...) {
    return -1;
  }
}

void CIntSettingData::SetValue(int value) {
  try {
    CSection values(kCsValues);
    CStsDataAccess::NumberSet<int32_t>(*this, value, m_global, m_default);
  } catch (...) {
  }
}

bool CIntSettingData::IsDefault() const {
  CSection values(kCsValues);
  return m_slot == kStsSlotNone || GetValue() == m_default;
}

void CIntSettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CIntSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 4);
}

bool CIntSettingData::ChangeDefaultValue(int value) {
  CSection values(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  m_default = value;
  return true;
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

CDoubleSettingData::~CDoubleSettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
}

double CDoubleSettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return CStsDataAccess::NumberGet<double>(*this, m_default, m_global, -1.0);
  } catch (...) {
    return -1.0;
  }
}

void CDoubleSettingData::SetValue(double value) {
  try {
    CSection values(kCsValues);
    CStsDataAccess::NumberSet<double>(*this, value, m_global, m_default);
  } catch (...) {
  }
}

bool CDoubleSettingData::IsDefault() const {
  CSection values(kCsValues);
  return m_slot == kStsSlotNone || GetValue() == m_default;
}

void CDoubleSettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CDoubleSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 8);
}

bool CDoubleSettingData::ChangeDefaultValue(double value) {
  CSection values(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  m_default = value;
  return true;
}

CIntSettingData* CreateIntSettingData(uint32_t flags, int defaultValue) {
  return new CIntSettingData(flags, defaultValue);
}

CDoubleSettingData* CreateDoubleSettingData(uint32_t flags, double defaultValue) {
  return new CDoubleSettingData(flags, defaultValue);
}
