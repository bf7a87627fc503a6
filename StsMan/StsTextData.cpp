// The text kinds: CStringSettingData (UTF-8; also the symbolic links of the
// tree) and CUStringSettingData (UTF-16). A value is a shared buffer holding the
// text with its terminator; writing makes a new buffer, so other collections keep
// theirs.
#include "StsMan/StsKindOps.h"

using Ops = CStsKindOps;
using vek::sts::TextCopy;

// Checks a link's default against the tree before copying it: if no node is found under linkBase,
// or under StsManRoot when linkBase is null, the default becomes the empty string. The checked
// text, not the argument, is then used for both m_default and m_global.
CStringSettingData::CStringSettingData(uint32_t flags, const char* defaultValue, CStsTreeNode* linkBase)
    : m_default(nullptr), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_STRING, flags, true);
  if (IsSetFlg(STSF_SLINK) && defaultValue != nullptr && *defaultValue != 0 &&
      CStsDataAccess::FindNode(linkBase != nullptr ? linkBase : StsManRoot, defaultValue) == nullptr) {
    defaultValue = "";
  }
  m_default = TextCopy(defaultValue);
  // A global setting holds its value in the object itself, as a second copy, so that changing the
  // value leaves the default alone.
  if (IsSetFlg(STSF_GLOBAL)) m_global = TextCopy(m_default);
}

// Both texts are duplicated, since each object's destructor deletes its own. m_global stays null
// when the source has none.
CStringSettingData::CStringSettingData(const CStringSettingData* source, bool clone)
    : m_default(TextCopy(source->m_default)), m_global(source->m_global ? TextCopy(source->m_global) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

CStringSettingData::~CStringSettingData() {
  // The slot is 8 bytes because it holds a buffer address, not the text.
  Ops::FreeSlot(*this, 8);
  delete[] m_default;
  delete[] m_global;
}

const char* CStringSettingData::GetValue() const { return Ops::TextGet(*this); }
bool CStringSettingData::GetValueCopy(std::string& out) const { return Ops::TextCopyOut(*this, out); }

// The whole change runs under the lock taken by LockedDo; the early returns leave only the lambda.
// A setting flagged STSF_STAYINPENDING ignores the call, even one with null, and null otherwise
// means back to the default.
void CStringSettingData::SetValue(const char* value) {
  Ops::LockedDo([&] {
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (value == nullptr) {
      SetToDefault(false);
      return;
    }
    const bool link = IsSetFlg(STSF_SLINK);
    if (link && *value != 0) {
      // A link names an existing node that is neither a link nor a reference.
      CStsTreeNode* target = CStsDataAccess::FindNode(vek::sts::TreeRootOf(*this), value);
      // A target node without a setting is accepted. A name that fails the test is not refused but
      // stored as the empty string, so the link then points nowhere.
      CBaseSettingData* setting = target != nullptr ? target->GetSetting() : nullptr;
      if (target == nullptr ||
          (setting != nullptr && (setting->IsSetFlg(STSF_SLINK) || setting->GetType() == STS_REFERENCE))) {
        value = "";
      }
    }
    // The text is stored before the child subtrees are reset, so that they bind against the new
    // target.
    Ops::TextStore(*this, value);
    // The references below the link bind anew.
    if (link && m_node != nullptr) m_node->SetChildSubtreesToDefault(false, true);
  });
}

bool CStringSettingData::IsDefault() const { return Ops::TextIsDefault(*this); }
void CStringSettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CStringSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 0);
}
bool CStringSettingData::ChangeDefaultValue(const char* value) { return Ops::ChangeTextDefault(*this, value); }

// Unlike the UTF-8 kind this one cannot be a link, so the default is copied unchecked in the
// initialiser list.
CUStringSettingData::CUStringSettingData(uint32_t flags, const char16_t* defaultValue)
    : m_default(TextCopy(defaultValue)), m_global(nullptr) {
  CStsDataAccess::InitKind(*this, STS_USTRING, flags, false);
  if (IsSetFlg(STSF_GLOBAL)) m_global = TextCopy(m_default);
}

// As in the UTF-8 kind, the copy owns separate texts; sharing them would make two destructors
// delete the same array.
CUStringSettingData::CUStringSettingData(const CUStringSettingData* source, bool clone)
    : m_default(TextCopy(source->m_default)), m_global(source->m_global ? TextCopy(source->m_global) : nullptr) {
  CStsDataAccess::InitCopy(*this, *source, clone);
  CStsDataAccess::CopyValuesOf(*this, *source);
}

// Gives back the 8-byte slot first, then the texts that belong to the object alone.
CUStringSettingData::~CUStringSettingData() {
  Ops::FreeSlot(*this, 8);
  delete[] m_default;
  delete[] m_global;
}

const char16_t* CUStringSettingData::GetValue() const { return Ops::TextGet(*this); }
bool CUStringSettingData::GetValueCopy(std::u16string& out) const { return Ops::TextCopyOut(*this, out); }

// Follows the same rules for pending settings and for null as the UTF-8 kind, but stores the text
// without looking anything up in the tree.
void CUStringSettingData::SetValue(const char16_t* value) {
  Ops::LockedDo([&] {
    if (IsSetFlg(STSF_STAYINPENDING)) return;
    if (value == nullptr) {
      SetToDefault(false);
      return;
    }
    Ops::TextStore(*this, value);
  });
}

bool CUStringSettingData::IsDefault() const { return Ops::TextIsDefault(*this); }
void CUStringSettingData::SetToDefault(bool force) { Ops::SetToDefault(*this, force); }
bool CUStringSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  return Ops::CopyBetweenSessions(*this, fromSid, toSid, 0);
}
bool CUStringSettingData::ChangeDefaultValue(const char16_t* value) { return Ops::ChangeTextDefault(*this, value); }

// Uses plain new, so an exception from allocation or from the constructor reaches the caller.
CStringSettingData* CreateStringSettingData(uint32_t flags, const char* defaultValue, CStsTreeNode* linkBase) {
  return new CStringSettingData(flags, defaultValue, linkBase);
}

CUStringSettingData* CreateUStringSettingData(uint32_t flags, const char16_t* defaultValue) {
  return new CUStringSettingData(flags, defaultValue);
}
