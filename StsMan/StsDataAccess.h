// Internal: the common value machinery of the setting kinds (slot allocation on
// first write, plain numbers, shared text and array buffers, walks over the
// collections) and the tree searches the kinds need.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "StsManData.h"
#include "StsManStore.h"
#include "StsManTree.h"
#include "StsMan/StsRuntime.h"
#include "StsMan/StsStore.h"

struct CStsDataAccess {
  // Everything below expects the caller to hold the value section.

  static int32_t Slot(const CBaseSettingData& d) { return d.m_slot; }
  static bool Pending(const CBaseSettingData& d) { return d.IsSetFlg(STSF_STAYINPENDING); }

  // The current collection's slot address, or null.
  static void* Pointer(const CBaseSettingData& d) {
    tagSTSIRC code;
    return d.GetPointer_NOCS(&code);
  }

  // Gives a setting without slot its slot (kindBits: STSMAP_BUFFER or
  // STSMAP_REFERENCE or 0), filled with init in every collection. False when the
  // setting cannot have one (placeholder state, GLOBAL, no store).
  static bool EnsureSlot(CBaseSettingData& d, uint32_t size, const void* init, uint8_t kindBits) {
    if (d.m_slot >= 0) return true;
    if (d.m_slot != kStsSlotNone) return false;
    uint32_t slot = StsAllocSlot(size, init, d.SlotBits(kindBits));
    if (slot == STS_NOSLOT) return false;
    d.m_slot = static_cast<int32_t>(slot);
    return true;
  }

  static void Changed(CBaseSettingData& d) { d.Changed(); }

  static uint32_t CloneFlags(uint32_t flags, bool clone) {
    return clone ? flags | STSF_USER | STSF_CLONEDBIT : flags & ~STSF_CLONEDBIT;
  }

  // Sets up a new value object of `type`. The value constructors clear CLONEDBIT
  // and, except the string's, SLINK.
  static void InitKind(CBaseSettingData& d, STSTYPES type, uint32_t flags, bool keepLink) {
    d.m_type = type;
    d.m_flags = flags & ~(STSF_CLONEDBIT | (keepLink ? 0u : STSF_SLINK));
    InitState(d);
  }

  // Sets up a clone copy (clone set) or a plain copy of source's type and flags.
  static void InitCopy(CBaseSettingData& d, const CBaseSettingData& source, bool clone) {
    d.m_type = source.m_type;
    d.m_flags = CloneFlags(source.m_flags, clone);
    InitState(d);
  }

  static void InitState(CBaseSettingData& d) {
    d.m_slot = (d.m_flags & STSF_GLOBAL) ? kStsSlotGlobal : kStsSlotNone;
    d.m_pending = (d.m_flags & STSF_STAYINPENDING) ? 1 : 0;
  }

  // A copy takes source's value in every collection in use (each collection gets
  // its own copy of texts and arrays), or source's texts while STAYINPENDING.
  template <typename Kind>
  static void CopyValuesOf(Kind& copy, const Kind& source) {
    vek::sts::CSection values(vek::sts::kCsValues);
    if (copy.IsSetFlg(STSF_STAYINPENDING)) {
      copy.CopyPendingValues(const_cast<Kind*>(&source));
    } else if (source.m_slot >= 0) {
      ForEachCollection(false, [&] { copy.SetValue(source.GetValue()); });
    }
  }

  // Runs fn() with the thread switched to every collection in use, in id order
  // (highest first when asked).
  template <typename Fn>
  static void ForEachCollection(bool highestFirst, Fn fn) {
    const int count = static_cast<int>(StsRecordCount());
    for (int i = 0; i < count; ++i) {
      const int sid = highestFirst ? count - 1 - i : i;
      if (!StsRecordInUse(sid)) continue;
      CSIDSwitch current(sid);
      fn();
    }
  }

  // Plain numbers (int, double).
  template <typename T>
  static T NumberGet(const CBaseSettingData& d, T def, T global, T failed) {
    if (Pending(d) || d.m_slot == kStsSlotNone) return def;
    if (d.m_slot == kStsSlotGlobal) return global;
    if (d.m_slot == kStsSlotPending) return T(0);
    void* p = Pointer(d);
    if (p == nullptr) return failed;
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
  }

  template <typename T>
  static void NumberSet(CBaseSettingData& d, T value, T& global, const T& def) {
    if (Pending(d) || d.m_slot == kStsSlotPending) return;
    if (d.m_slot == kStsSlotGlobal) {
      const bool changed = !(global == value);
      // Stored atomically: a GLOBAL number may be read without the lock.
      std::atomic_ref<T>(global).store(value, std::memory_order_relaxed);
      if (changed) d.Changed();
      return;
    }
    if (!EnsureSlot(d, sizeof(T), &def, 0)) return;
    void* p = Pointer(d);
    if (p == nullptr) return;
    T old;
    std::memcpy(&old, p, sizeof old);
    std::memcpy(p, &value, sizeof value);
    if (!(old == value)) d.Changed();
  }

  // Shared buffers (texts, arrays): the value's address for reading.
  static const void* BufferGet(const CBaseSettingData& d, const void* def, const void* global) {
    if (Pending(d) || d.m_slot == kStsSlotNone) return def;
    if (d.m_slot == kStsSlotGlobal) return global;
    if (d.m_slot == kStsSlotPending) return nullptr;
    void* p = Pointer(d);
    return p != nullptr ? StsLoadAddress(p) : nullptr;
  }

  // Replaces the current collection's buffer by a new one holding `bytes` bytes
  // of value (other collections keep theirs). Returns whether the content changed
  // (same(old, value) compares the old buffer with the value).
  template <typename Same>
  static bool BufferReplace(CBaseSettingData& d, const void* value, size_t bytes, const void* def,
                            size_t defBytes, Same same) {
    if (!EnsureSlot(d, static_cast<uint32_t>(defBytes), &def, STSMAP_BUFFER)) return false;
    void* p = Pointer(d);
    if (p == nullptr) return false;
    void* old = StsLoadAddress(p);
    const bool changed = old == nullptr || !same(old, value);
    // The new buffer is filled before the old one goes: value may point into it.
    void* fresh = StsNewBuffer(bytes);
    if (fresh != nullptr) std::memcpy(fresh, value, bytes);
    StsStoreAddress(p, fresh);
    StsReleaseBuffer(old);
    return changed;
  }

  // The current collection's buffer made private to it (a shared one copied, a
  // missing one made from def) for writing in place; null when it cannot be.
  static void* BufferPrivate(CBaseSettingData& d, size_t bytes, const void* def) {
    if (!EnsureSlot(d, static_cast<uint32_t>(bytes), &def, STSMAP_BUFFER)) return nullptr;
    void* p = Pointer(d);
    if (p == nullptr) return nullptr;
    void* current = StsLoadAddress(p);
    if (current != nullptr && StsBufferRefs(current) == 1) return current;
    void* fresh = StsNewBuffer(bytes);
    if (fresh == nullptr) return nullptr;
    std::memcpy(fresh, current != nullptr ? current : def, bytes);
    StsStoreAddress(p, fresh);
    StsReleaseBuffer(current);
    return fresh;
  }

  // The node `name` below root without creating anything (links are not
  // followed), or null.
  static CStsTreeNode* FindNode(CStsTreeNode* root, const char* name);
};

namespace vek::sts {

// Text helpers for narrow and wide strings (owned copies are new[] arrays).
template <typename C>
size_t TextLength(const C* s) {
  return std::char_traits<C>::length(s);
}

template <typename C>
C* TextCopy(const C* s) {
  static const C empty[1] = {0};
  if (s == nullptr) s = empty;
  const size_t n = TextLength(s) + 1;
  C* copy = new C[n];
  std::memcpy(copy, s, n * sizeof(C));
  return copy;
}

template <typename C>
bool TextEqual(const C* a, const C* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const size_t n = TextLength(a);
  return n == TextLength(b) && std::memcmp(a, b, n * sizeof(C)) == 0;
}

// The root that names of a setting's tree are searched from.
CStsTreeNode* TreeRootOf(const CBaseSettingData& d);

}  // namespace vek::sts
