// CRefSettingData: a setting below a symbolic link that stands for the setting at
// the corresponding place below the link's target. Its 8-byte slot holds the
// target's address per collection; an unbound reference binds on first read.
#include "StsMan/StsDataAccess.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

namespace {
// Flags a reference keeps: GLOBAL, USER, STAYINPENDING, CLONEDBIT and
// DONTSETTODEFAULT are removed, DONTSAVE is always set.
constexpr uint32_t kReferenceFlagMask = 0x7FFFFC53u;
}  // namespace

// Implements a setting that owns no value but keeps, for each collection, the address of another
// setting. GetValue returns that address and, when there is none yet, asks the link node found by
// SetSLinkNode to bind it; SetValue stores or clears it. The text methods pass through to the
// target, so writing text to a bound reference changes the target itself. Slot access runs under
// the value section, which its holder may enter again, so these methods can call each other.
CRefSettingData::CRefSettingData(uint32_t flags) : m_linkNode(nullptr) {
  m_type = STS_REFERENCE;
  m_flags = (flags & kReferenceFlagMask) | STSF_DONTSAVE;
  m_slot = kStsSlotNone;
  m_pending = 0;
}

CRefSettingData::~CRefSettingData() {
  try {
    CSection values(kCsValues);
    FreeSlot(8);
  } catch (...) {
  }
}

CBaseSettingData* CRefSettingData::GetValue() {
  try {
    CSection values(kCsValues);
    // These two slot states hold no target address, so the read ends here without trying to bind.
    if (m_slot == kStsSlotPending || m_slot == kStsSlotGlobal) return nullptr;
    if (m_slot >= 0) {
      void* p = CStsDataAccess::Pointer(*this);
      if (p != nullptr) {
        if (void* target = StsLoadAddress(p)) return static_cast<CBaseSettingData*>(target);
      }
    }
    // A slot holding null falls through to here as well, so a cleared reference is bound again on
    // its next read.
    if (m_linkNode == nullptr || m_node == nullptr || !m_linkNode->SetReferenceOnOrigin(m_node)) return nullptr;
    // Fetched again because binding may have given this setting its first slot.
    void* p = CStsDataAccess::Pointer(*this);
    return p != nullptr ? static_cast<CBaseSettingData*>(StsLoadAddress(p)) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void CRefSettingData::SetValue(CBaseSettingData* target) {
  // Forwarding through a chain of references could loop; a reference stands for
  // a value setting only.
  if (target != nullptr && target->GetType() == STS_REFERENCE) return;
  try {
    CSection values(kCsValues);
    const void* none = nullptr;
    // A new slot starts from a null address, which reads as unbound.
    if (!CStsDataAccess::EnsureSlot(*this, 8, &none, STSMAP_REFERENCE)) return;
    void* p = CStsDataAccess::Pointer(*this);
    if (p == nullptr) return;
    // Compared before the store overwrites the old address, so binding the same target again does
    // not call Changed.
    const bool changed = StsLoadAddress(p) != target;
    StsStoreAddress(p, target);
    if (changed) Changed();
  } catch (...) {
  }
}

CBaseSettingData* CRefSettingData::GetFirstValidValue(int* examined) {
  CSection values(kCsValues);
  const int count = static_cast<int>(StsRecordCount());
  for (int sid = 0; sid < count; ++sid) {
    if (!StsRecordInUse(sid)) continue;
    CSIDSwitch current(sid);
    if (CBaseSettingData* target = GetValue()) {
      // Counts the ids passed, unused ones included: a hit at id 2 gives 3. With three records a
      // miss gives 3 too, so only the returned pointer tells them apart.
      if (examined != nullptr) *examined = sid + 1;
      return target;
    }
  }
  if (examined != nullptr) *examined = count;
  return nullptr;
}

bool CRefSettingData::IsDefault() const {
  CSection values(kCsValues);
  // Looks at the slot directly, not through GetValue, so asking does not bind the reference.
  if (m_slot < 0) return true;
  void* p = CStsDataAccess::Pointer(*this);
  return p == nullptr || StsLoadAddress(p) == nullptr;
}

void CRefSettingData::SetToDefault(bool) {
  CSection values(kCsValues);
  // Without a slot there is nothing to clear, and SetValue would create one just to hold null.
  if (m_slot >= 0) SetValue(nullptr);
}

bool CRefSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  CSection values(kCsValues);
  return ValueCopier(fromSid, toSid, 8);
}

void CRefSettingData::SetSLinkNode() {
  if (m_node == nullptr) {
    m_linkNode = nullptr;
    return;
  }
  CStsTreeNode* n = m_node->GetParentNode();
  // The search starts at the parent, so a link flag on this node's own setting does not count;
  // with no link above, the root serves.
  while (n != nullptr && !(n->GetSetting() != nullptr && n->GetSetting()->IsSetFlg(STSF_SLINK))) {
    n = n->GetParentNode();
  }
  m_linkNode = n != nullptr ? n : m_node->GetRootOfTree();
}

tagSTSIRC CRefSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (CBaseSettingData* target = GetValue()) return target->GetValueAsStringWithoutEncrypt(buffer, size);
  if (size != nullptr) {
    if (buffer == nullptr) {
      *size = 0;
    } else if (*size > 0) {
      buffer[0] = 0;
    }
  }
  return STSIRC_VALUELESS;
}

tagSTSIRC CRefSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (CBaseSettingData* target = GetValue()) return target->SetValueAsStringWithoutEncrypt(text);
  return STSIRC_VALUELESS;
}
