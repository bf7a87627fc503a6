// The text kinds: CStringSettingData (UTF-8; also the symbolic links of the
// tree) and CUStringSettingData (UTF-16). A value is a shared buffer holding the
// text with its terminator; writing makes a new buffer, so other collections keep
// theirs.
#include "StsMan/StsDataAccess.h"

using vek::sts::CSection;
using vek::sts::kCsValues;
using vek::sts::TextCopy;
using vek::sts::TextEqual;
using vek::sts::TextLength;

namespace {

template <typename C>
size_t TextBytes(const C* s) {
  return (TextLength(s) + 1) * sizeof(C);
}

// Writes value (not null) in the current collection. The caller holds the value
// section and has ruled out STAYINPENDING.
template <typename C>
void TextStore(CBaseSettingData& d, const C* value, C*& global, const C* def) {
  const int32_t slot = CStsDataAccess::Slot(d);
  if (slot == kStsSlotPending) return;
  if (slot == kStsSlotGlobal) {
    const bool changed = !TextEqual<C>(global, value);
    C* copy = TextCopy(value);
    delete[] global;
    global = copy;
    if (changed) CStsDataAccess::Changed(d);
    return;
  }
  auto same = [](const void* old, const void* v) {
    return TextEqual<C>(static_cast<const C*>(old), static_cast<const C*>(v));
  };
  if (CStsDataAccess::BufferReplace(d, value, TextBytes(value), def, TextBytes(def), same)) {
    CStsDataAccess::Changed(d);
  }
}

template <typename C, typename Out>
bool TextCopyOut(const C* text, Out& out) {
  if (text == nullptr) {
    out.clear();
    return false;
  }
  out.assign(text, TextLength(text));
  return true;
}

}  // namespace

CStringSettingData::CStringSettingData(uint32_t flags, const char* defaultValue, CStsTreeNode* linkBase)
    : m_default(nullptr), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_STRING, flags, true);
  if (IsSetFlg(STSF_SLINK) && defaultValue != nullptr && *defaultValue != 0 &&
      CStsDataAccess::FindNode(linkBase != nullptr ? linkBase : StsManRoot, defaultValue) == nullptr) {
    defaultValue = "";
  }
  m_default = TextCopy(defaultValue);
  if (IsSetFlg(STSF_GLOBAL)) m_global = TextCopy(m_default);
}

CStringSettingData::CStringSettingData(const CStringSettingData* source, bool clone)
    : m_default(TextCopy(source->m_default)), m_global(source->m_global ? TextCopy(source->m_global) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CStringSettingData::~CStringSettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
  delete[] m_default;
  delete[] m_global;
}

const char* CStringSettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return static_cast<const char*>(CStsDataAccess::BufferGet(*this, m_default, m_global));
  } catch (...) {
    return nullptr;
  }
}

bool CStringSettingData::GetValueCopy(std::string& out) const {
  try {
    CSection values(kCsValues);
    return TextCopyOut(GetValue(), out);
  } catch (...) {
    out.clear();
    return false;
  }
}

void CStringSettingData::SetValue(const char* value) {
  try {
    CSection values(kCsValues);
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (value == nullptr) {
      SetToDefault(false);
      return;
    }
    const bool link = IsSetFlg(STSF_SLINK);
    if (link && *value != 0) {
      // A link names an existing node that is neither a link nor a reference.
      CStsTreeNode* target = CStsDataAccess::FindNode(vek::sts::TreeRootOf(*this), value);
      CBaseSettingData* setting = target != nullptr ? target->GetSetting() : nullptr;
      if (target == nullptr ||
          (setting != nullptr && (setting->IsSetFlg(STSF_SLINK) || setting->GetType() == STS_REFERENCE))) {
        value = "";
      }
    }
    TextStore<char>(*this, value, m_global, m_default);
    // The references below the link bind anew.
    if (link && m_node != nullptr) m_node->SetChildSubtreesToDefault(false, true);
  } catch (...) {
  }
}

bool CStringSettingData::IsDefault() const {
  CSection values(kCsValues);
  return m_slot == kStsSlotNone || TextEqual<char>(GetValue(), m_default);
}

void CStringSettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CStringSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 0);
}

bool CStringSettingData::ChangeDefaultValue(const char* value) {
  CSection values(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  char* copy = TextCopy(value);
  delete[] m_default;
  m_default = copy;
  return true;
}

CUStringSettingData::CUStringSettingData(uint32_t flags, const char16_t* defaultValue)
    : m_default(TextCopy(defaultValue)), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_USTRING, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = TextCopy(m_default);
}

CUStringSettingData::CUStringSettingData(const CUStringSettingData* source, bool clone)
    : m_default(TextCopy(source->m_default)), m_global(source->m_global ? TextCopy(source->m_global) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CUStringSettingData::~CUStringSettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
  delete[] m_default;
  delete[] m_global;
}

const char16_t* CUStringSettingData::GetValue() const {
  try {
    CSection values(kCsValues);
    return static_cast<const char16_t*>(CStsDataAccess::BufferGet(*this, m_default, m_global));
  } catch (...) {
    return nullptr;
  }
}

bool CUStringSettingData::GetValueCopy(std::u16string& out) const {
  try {
    CSection values(kCsValues);
    return TextCopyOut(GetValue(), out);
  } catch (...) {
    out.clear();
    return false;
  }
}

void CUStringSettingData::SetValue(const char16_t* value) {
  try {
    CSection values(kCsValues);
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (value == nullptr) {
      SetToDefault(false);
      return;
    }
    TextStore<char16_t>(*this, value, m_global, m_default);
  } catch (...) {
  }
}

bool CUStringSettingData::IsDefault() const {
  CSection values(kCsValues);
  return m_slot == kStsSlotNone || TextEqual<char16_t>(GetValue(), m_default);
}

void CUStringSettingData::SetToDefault(bool force) {
  CSection values(kCsValues);
  if (m_slot == kStsSlotNone || (IsSetFlg(STSF_CLONEDBIT) && !force)) return;
  SetValue(m_default);
}

bool CUStringSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 0);
}

bool CUStringSettingData::ChangeDefaultValue(const char16_t* value) {
  CSection values(kCsValues);
  if (!IsSetFlg(STSF_STAYINPENDING)) return false;
  char16_t* copy = TextCopy(value);
  delete[] m_default;
  m_default = copy;
  return true;
}

CStringSettingData* CreateStringSettingData(uint32_t flags, const char* defaultValue, CStsTreeNode* linkBase) {
  return new CStringSettingData(flags, defaultValue, linkBase);
}

CUStringSettingData* CreateUStringSettingData(uint32_t flags, const char16_t* defaultValue) {
  return new CUStringSettingData(flags, defaultValue);
}
