// CBaseSettingData: what every setting kind shares (node binding, callback, slot
// bits and release) and the untyped pending placeholder, whose store slot holds
// the texts loaded for a setting that no module has defined yet.
#include <cstring>
#include <string>

#include "StsMan/StsDataAccess.h"

using vek::sts::CSection;
using vek::sts::kCsValues;

// m_slot is either the number of a store slot (0 or more) or a mark. A new placeholder carries the
// pending mark and gets a real slot with the first text set on it.
CBaseSettingData::CBaseSettingData()
    : m_type(STS_UNDEFINED),
      m_slot(kStsSlotPending),
      m_flags(0),
      m_node(nullptr),
      m_onChange(nullptr),
      m_pendingText(nullptr),
      m_pendingBuffer(nullptr),
      m_pending(1) {}

// A null source gives a plain placeholder. Otherwise the flags come first, since they decide the
// slot mark, and the mark must stand before CopyPendingValues, which chooses its way by it.
CBaseSettingData::CBaseSettingData(const CBaseSettingData* source, bool clone) : CBaseSettingData() {
  if (source == nullptr) return;
  CSection values(kCsValues);
  m_flags = CStsDataAccess::CloneFlags(source->m_flags, clone);
  m_slot = (m_flags & STSF_GLOBAL) ? kStsSlotGlobal : kStsSlotPending;
  m_pendingBuffer = source->m_pendingBuffer;
  // The buffer is shared with the source, so this object needs a reference of its own for
  // RemovePendingValues to release. m_pendingText has no count and is copied instead.
  StsAddRefBuffer(m_pendingBuffer);
  if (source->m_pendingText != nullptr) m_pendingText = vek::sts::TextCopy(source->m_pendingText);
  CopyPendingValues(const_cast<CBaseSettingData*>(source));
}

CBaseSettingData::~CBaseSettingData() {
  try {
    // RemovePendingValues enters the same section again while it is held here, so the section has
    // to be re-entrant for one thread. Exceptions stop here because a destructor must not let them
    // out.
    CSection values(kCsValues);
    RemovePendingValues();
    StsForgetReferenceTarget(this);
  } catch (...) {
  }
}

// The pointers are cleared after their release, so a second call finds nothing left to free.
void CBaseSettingData::RemovePendingValues() {
  CSection values(kCsValues);
  delete[] m_pendingText;
  m_pendingText = nullptr;
  StsReleaseBuffer(m_pendingBuffer);
  m_pendingBuffer = nullptr;
  FreeSlot(8);
}

// Marks below 0 own nothing in the store. After the release the mark is kStsSlotNone, which makes
// a repeated call harmless.
void CBaseSettingData::FreeSlot(uint32_t width) {
  if (m_slot < 0) return;
  StsFreeSlot(static_cast<uint32_t>(m_slot), width);
  m_slot = kStsSlotNone;
}

// A setting with STSF_STAYINPENDING keeps text in its slot whatever its kind, hence the releasable
// bit even when kindBits lacks it.
uint8_t CBaseSettingData::SlotBits(uint8_t kindBits) const {
  uint8_t bits = STSMAP_USED | kindBits;
  if (m_flags & (STSF_USER | STSF_STAYINPENDING)) bits |= STSMAP_RELEASABLE;
  if (m_flags & STSF_DONTINHERIT) bits |= STSMAP_PERCOLLECTION;
  return bits;
}

void CBaseSettingData::Changed() {
  if (m_onChange != nullptr) m_onChange(this);
}

// Takes no lock; the callers here hold kCsValues while they use the pointer. The address belongs
// to the collection that is current at the call, so it must not be reused after a switch.
void* CBaseSettingData::GetPointer_NOCS(tagSTSIRC* code) const {
  if (m_slot < 0) {
    if (code != nullptr) *code = STSIRC_NOSLOT;
    return nullptr;
  }
  return StsGetPointer(RmGetSID(), static_cast<uint32_t>(m_slot), code);
}

// Without a slot there is nothing to copy, which counts as success. While the setting stays
// pending its slot holds text, so the kind's own size is replaced by 0, the size the untyped
// placeholder passes too.
bool CBaseSettingData::ValueCopier(int fromSid, int toSid, unsigned size) {
  if (m_slot < 0) return true;
  return StsCopySlot(fromSid, toSid, static_cast<uint32_t>(m_slot), IsSetFlg(STSF_STAYINPENDING) ? 0 : size);
}

// The node is stored before the hook runs, so an override of SetSLinkNode can already use it.
void CBaseSettingData::SetContainingNode(CStsTreeNode* node) {
  m_node = node;
  SetSLinkNode();
}

void CBaseSettingData::AddOnChangeCallback(STSONCHANGECB callback) {
  CSection values(kCsValues);
  m_onChange = callback;
}

unsigned CBaseSettingData::GetReservedData() const {
  return m_node != nullptr ? m_node->GetReservedData() : 0xFFFFFFFFu;
}

bool CBaseSettingData::SetReservedData(unsigned value) {
  if (m_node == nullptr) return false;
  m_node->SetReservedData(value);
  return true;
}

void CBaseSettingData::DontCareJustSetToDefault() {
  if (m_slot >= 0) m_slot = kStsSlotNone;
}

// Looks at the slot mark, not at the stored value: a placeholder still marked pending answers
// false.
bool CBaseSettingData::IsDefault() const { return m_slot == kStsSlotNone; }

// Affects the current collection and keeps the slot. The stored address is cleared after the
// release, as it would otherwise point to a buffer this collection no longer holds.
void CBaseSettingData::SetToDefault(bool) {
  try {
    CSection values(kCsValues);
    void* p = GetPointer_NOCS(nullptr);
    if (p == nullptr) return;
    StsReleaseBuffer(StsLoadAddress(p));
    StsStoreAddress(p, nullptr);
  } catch (...) {
  }
}

bool CBaseSettingData::CopyBetweenSessions(int fromSid, int toSid) {
  try {
    CSection values(kCsValues);
    return ValueCopier(fromSid, toSid, 0);
  } catch (...) {
    return false;
  }
}

CStsTreeNode* CBaseSettingData::GetSLinkNode() { return nullptr; }

void CBaseSettingData::SetSLinkNode() {}

// size carries the capacity in and, for a null buffer or a short one, the needed bytes out. For
// "abc" a null buffer gives 4 and STSIRC_OK; a capacity of 3 gives 4, an empty string and
// STSIRC_SHORTBUFFER. On success size is left alone.
tagSTSIRC CBaseSettingData::GetValueAsStringWithoutEncrypt(char* buffer, unsigned* size) {
  if (size == nullptr) return STSIRC_EXCEPTION;
  const unsigned capacity = *size;
  auto empty = [&](tagSTSIRC code) {
    if (buffer == nullptr) {
      *size = 0;
    } else if (capacity > 0) {
      buffer[0] = 0;
    }
    return code;
  };
  try {
    CSection values(kCsValues);
    const char* text = nullptr;
    // The global mark is tested ahead of the check for negative slots, because a global text lives
    // in m_pendingText and not in the store.
    if (m_slot == kStsSlotGlobal) {
      text = m_pendingText;
    } else if (m_slot < 0) {
      return empty(STSIRC_NOSLOT);
    } else {
      tagSTSIRC code;
      void* p = GetPointer_NOCS(&code);
      if (p == nullptr) return empty(code);
      text = static_cast<const char*>(StsLoadAddress(p));
    }
    if (text == nullptr) return empty(STSIRC_VALUELESS);
    const size_t needed = std::strlen(text) + 1;
    if (needed > UINT32_MAX) return empty(STSIRC_BADTEXT);
    if (buffer == nullptr) {
      *size = static_cast<unsigned>(needed);
      return STSIRC_OK;
    }
    if (capacity < needed) {
      *size = static_cast<unsigned>(needed);
      if (capacity > 0) buffer[0] = 0;
      return STSIRC_SHORTBUFFER;
    }
    std::memcpy(buffer, text, needed);
    return STSIRC_OK;
  } catch (...) {
    return empty(STSIRC_EXCEPTION);
  }
}

tagSTSIRC CBaseSettingData::SetValueAsStringWithoutEncrypt(const char* text) {
  if (text == nullptr) return STSIRC_BADTEXT;
  try {
    CSection values(kCsValues);
    if (m_slot == kStsSlotGlobal) {
      // Copying before deleting keeps the old text if the allocation throws, and allows text to
      // point into m_pendingText itself.
      char* copy = vek::sts::TextCopy(text);
      delete[] m_pendingText;
      m_pendingText = copy;
      return STSIRC_OK;
    }
    if (m_slot < 0) {
      const void* none = nullptr;
      // The slot is allocated with the first text and starts with a null address, which reads as
      // valueless until a text is stored.
      uint32_t slot = StsAllocSlot(0, &none, SlotBits(STSMAP_BUFFER | STSMAP_RELEASABLE));
      if (slot == STS_NOSLOT) return STSIRC_NOSTORE;
      m_slot = static_cast<int32_t>(slot);
    }
    tagSTSIRC code;
    void* p = GetPointer_NOCS(&code);
    if (p == nullptr) return code;
    void* current = StsLoadAddress(p);
    // Setting the stored buffer onto itself would only replace it with an equal copy.
    if (current == text) return STSIRC_OK;
    const size_t bytes = std::strlen(text) + 1;
    void* fresh = StsNewBuffer(bytes);
    if (fresh != nullptr) std::memcpy(fresh, text, bytes);
    StsStoreAddress(p, fresh);
    // Released after the copy, since text may point into the current buffer.
    StsReleaseBuffer(current);
    if (fresh != nullptr) {
      StsReleaseBuffer(m_pendingBuffer);
      // The slot holds one reference and m_pendingBuffer a second, so the latest text outlives a
      // reset of the collection it was set in.
      StsAddRefBuffer(fresh);
      m_pendingBuffer = fresh;
    }
    return STSIRC_OK;
  } catch (...) {
    return STSIRC_EXCEPTION;
  }
}

namespace {

// The text of `pending` in the current collection, through its own text
// operation (a STAYINPENDING kind answers with its stored text). False when it
// has none.
bool ReadPendingText(CBaseSettingData* pending, std::string& text) {
  // 512 bytes serve the usual case in one call. A text of 600 characters reports 601, and the
  // second call fits; the final resize cuts the string back to its real length.
  text.assign(512, '\0');
  unsigned size = static_cast<unsigned>(text.size());
  tagSTSIRC rc = pending->GetValueAsStringWithoutEncrypt(text.data(), &size);
  if (rc == STSIRC_SHORTBUFFER) {
    text.assign(size, '\0');
    rc = pending->GetValueAsStringWithoutEncrypt(text.data(), &size);
  }
  if (rc != STSIRC_OK) return false;
  text.resize(std::strlen(text.c_str()));
  return true;
}

}  // namespace

void CBaseSettingData::SetValuesFromPendingSetting(CBaseSettingData* pending) {
  if (pending == nullptr || pending == this) return;
  try {
    CSection values(kCsValues);
    if (m_slot == kStsSlotGlobal) {
      // A global setting has one value, so it takes the text set last in whichever collection, and
      // m_pendingText when there is no such buffer.
      const char* text = static_cast<const char*>(pending->m_pendingBuffer);
      if (text == nullptr) text = pending->m_pendingText;
      if (text != nullptr) SetValueAsString(std::string(text).c_str());
      return;
    }
    std::string text;
    // Reading and setting both work on the collection the loop has made current. One without
    // pending text is skipped and keeps what it has.
    CStsDataAccess::ForEachCollection(false, [&] {
      if (ReadPendingText(pending, text)) SetValueAsString(text.c_str());
    });
  } catch (...) {
  }
}

void CBaseSettingData::CopyPendingValues(CBaseSettingData* pending) {
  if (pending == nullptr || pending == this) return;
  try {
    CSection values(kCsValues);
    // Neither mark has stored texts behind it, so there is nothing to copy.
    if (pending->m_slot == kStsSlotNone || pending->m_slot == kStsSlotPending) return;
    std::string text;
    if (pending->m_slot == kStsSlotGlobal) {
      if (pending->m_pendingText != nullptr) SetValueAsStringWithoutEncrypt(std::string(pending->m_pendingText).c_str());
      return;
    }
    // A global target can take a single text, that of the collection current at the call.
    if (m_slot == kStsSlotGlobal) {
      if (ReadPendingText(pending, text)) SetValueAsStringWithoutEncrypt(text.c_str());
      return;
    }
    CStsDataAccess::ForEachCollection(true, [&] {
      if (ReadPendingText(pending, text)) SetValueAsStringWithoutEncrypt(text.c_str());
    });
  } catch (...) {
  }
}

// Turns the stored texts of a typed setting into values. An untyped placeholder is refused, as it
// has no kind to parse them.
bool CBaseSettingData::LeavePendingState() {
  if (m_type == STS_UNDEFINED || !IsSetFlg(STSF_STAYINPENDING)) return false;
  try {
    CSection values(kCsValues);
    m_flags &= ~STSF_STAYINPENDING;
    if (m_slot == kStsSlotGlobal) {
      char* text = m_pendingText;
      m_pendingText = nullptr;
      if (text != nullptr) SetValueAsString(text);
      delete[] text;
    } else if (m_slot >= 0) {
      const uint32_t textSlot = static_cast<uint32_t>(m_slot);
      // The slot is detached first so that SetValueAsString does not write typed values over texts
      // still to be read. They stay reachable through textSlot, which is freed after the loop.
      m_slot = kStsSlotNone;
      CStsDataAccess::ForEachCollection(true, [&] {
        void* p = StsGetPointer(RmGetSID(), textSlot, nullptr);
        const char* text = p != nullptr ? static_cast<const char*>(StsLoadAddress(p)) : nullptr;
        if (text != nullptr) SetValueAsString(text);
      });
      StsFreeSlot(textSlot, 8);
    }
    m_pending = 0;
    return true;
  } catch (...) {
    return false;
  }
}

CBaseSettingData* CreateBaseSettingData() { return new CBaseSettingData(); }

void DeleteSettingData(CBaseSettingData* data) { delete data; }
