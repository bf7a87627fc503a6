// Internal: the members that the value kinds share, written once over the kind's
// value type; each kind's members delegate here. Every operation takes the value
// section and turns an exception into the operation's failure value.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "StsMan/StsDataAccess.h"

struct CStsKindOps {
  template <typename R, typename Fn>
  static R Locked(R failed, Fn fn) noexcept {
    try {
      vek::sts::CSection values(vek::sts::kCsValues);
      return fn();
    } catch (...) {
      return failed;
    }
  }

  template <typename Fn>
  static void LockedDo(Fn fn) noexcept {
    try {
      vek::sts::CSection values(vek::sts::kCsValues);
      fn();
    } catch (...) {
    }
  }

  // Every value kind: nothing while the setting has no slot, a cloned setting
  // only when forced, else its default written.
  template <typename Kind>
  static void SetToDefault(Kind& k, bool force) {
    LockedDo([&] {
      if (k.m_slot == kStsSlotNone || (k.IsSetFlg(STSF_CLONEDBIT) && !force)) return;
      k.SetValue(k.m_default);
    });
  }

  template <typename Kind>
  static bool CopyBetweenSessions(Kind& k, int fromSid, int toSid, unsigned size) {
    return Locked(false, [&] { return k.ValueCopier(fromSid, toSid, size); });
  }

  // Only a STAYINPENDING setting may change its default.
  template <typename Kind, typename Fn>
  static bool ChangeDefault(Kind& k, Fn change) {
    return Locked(false, [&] {
      if (!k.IsSetFlg(STSF_STAYINPENDING)) return false;
      change();
      return true;
    });
  }

  // Numbers (int, double): the value is kept in the slot.
  template <typename Kind, typename T>
  static T NumberGet(const Kind& k, T failed) {
    return Locked(failed, [&] { return CStsDataAccess::NumberGet<T>(k, k.m_default, k.m_global, failed); });
  }

  template <typename Kind, typename T>
  static void NumberSet(Kind& k, T value) {
    LockedDo([&] { CStsDataAccess::NumberSet<T>(k, value, k.m_global, k.m_default); });
  }

  // The value of a GLOBAL int setting without taking the lock (its writers store
  // it atomically); false for any other setting.
  static bool GlobalIntRelaxed(const CIntSettingData& k, int* value) noexcept {
    if (k.m_slot != kStsSlotGlobal || k.IsSetFlg(STSF_STAYINPENDING)) return false;
    *value = std::atomic_ref<int32_t>(const_cast<int32_t&>(k.m_global)).load(std::memory_order_relaxed);
    return true;
  }

  template <typename Kind>
  static bool NumberIsDefault(const Kind& k) {
    return Locked(false, [&] { return k.m_slot == kStsSlotNone || k.GetValue() == k.m_default; });
  }

  // Texts: the slot holds a shared buffer with the text and its terminator.
  template <typename Kind>
  static auto TextGet(const Kind& k) {
    using C = std::remove_pointer_t<decltype(k.m_default)>;
    return Locked<const C*>(nullptr, [&] {
      return static_cast<const C*>(CStsDataAccess::BufferGet(k, k.m_default, k.m_global));
    });
  }

  template <typename Kind, typename Out>
  static bool TextCopyOut(const Kind& k, Out& out) {
    out.clear();
    return Locked(false, [&] {
      const auto* text = k.GetValue();
      if (text == nullptr) return false;
      out.assign(text, vek::sts::TextLength(text));
      return true;
    });
  }

  // Writes value (not null) in the current collection; false when nothing was
  // written. The caller holds the value section and ruled out STAYINPENDING.
  template <typename Kind, typename C>
  static void TextStore(Kind& k, const C* value) {
    using vek::sts::TextEqual;
    if (k.m_slot == kStsSlotPending) return;
    if (k.m_slot == kStsSlotGlobal) {
      const bool changed = !TextEqual<C>(k.m_global, value);
      C* copy = vek::sts::TextCopy(value);
      delete[] k.m_global;
      k.m_global = copy;
      if (changed) k.Changed();
      return;
    }
    auto same = [](const void* old, const void* v) {
      return TextEqual<C>(static_cast<const C*>(old), static_cast<const C*>(v));
    };
    if (CStsDataAccess::BufferReplace(k, value, TextBytes(value), k.m_default, TextBytes(k.m_default), same)) {
      k.Changed();
    }
  }

  template <typename Kind>
  static bool TextIsDefault(const Kind& k) {
    return Locked(false, [&] { return k.m_slot == kStsSlotNone || vek::sts::TextEqual(k.GetValue(), k.m_default); });
  }

  template <typename Kind, typename C>
  static bool ChangeTextDefault(Kind& k, const C* value) {
    return ChangeDefault(k, [&] {
      C* copy = vek::sts::TextCopy(value);
      delete[] k.m_default;
      k.m_default = copy;
    });
  }

  // Arrays: the slot holds a shared buffer of m_count elements.
  template <typename Kind>
  static auto ArrayGet(const Kind& k) {
    using E = std::remove_pointer_t<decltype(k.m_default)>;
    return Locked<const E*>(nullptr, [&] {
      return static_cast<const E*>(CStsDataAccess::BufferGet(k, k.m_default, k.m_global));
    });
  }

  template <typename Kind, typename E>
  static bool ArrayCopyOut(const Kind& k, std::vector<E>& out) {
    out.clear();
    return Locked(false, [&] {
      const E* values = k.GetValue();
      if (values == nullptr) return false;
      out.assign(values, values + k.m_count);
      return true;
    });
  }

  template <typename Kind, typename E>
  static void ArraySet(Kind& k, const E* values) {
    LockedDo([&] {
      if (k.IsSetFlg(STSF_STAYINPENDING)) return;
      if (values == nullptr) {
        k.SetToDefault(false);
        return;
      }
      if (k.m_slot == kStsSlotPending || k.m_count <= 0) return;
      const size_t bytes = ArrayBytes(k);
      if (k.m_slot == kStsSlotGlobal) {
        const bool changed = std::memcmp(k.m_global, values, bytes) != 0;
        std::memmove(k.m_global, values, bytes);
        if (changed) k.Changed();
        return;
      }
      // A private buffer is written in place, a shared one is replaced.
      void* current = nullptr;
      if (CStsDataAccess::EnsureSlot(k, static_cast<uint32_t>(bytes), &k.m_default, STSMAP_BUFFER)) {
        void* p = CStsDataAccess::Pointer(k);
        current = p != nullptr ? StsLoadAddress(p) : nullptr;
      }
      if (current != nullptr && StsBufferRefs(current) == 1) {
        const bool changed = std::memcmp(current, values, bytes) != 0;
        std::memmove(current, values, bytes);
        if (changed) k.Changed();
        return;
      }
      auto same = [bytes](const void* old, const void* v) { return std::memcmp(old, v, bytes) == 0; };
      if (CStsDataAccess::BufferReplace(k, values, bytes, k.m_default, bytes, same)) k.Changed();
    });
  }

  // The current collection's array, private to it, for writing in place.
  template <typename Kind>
  static auto ArrayWritable(Kind& k) {
    using E = std::remove_pointer_t<decltype(k.m_default)>;
    return Locked<E*>(nullptr, [&]() -> E* {
      if (k.IsSetFlg(STSF_STAYINPENDING) || k.m_slot == kStsSlotPending || k.m_count <= 0) return nullptr;
      if (k.m_slot == kStsSlotGlobal) return k.m_global;
      return static_cast<E*>(CStsDataAccess::BufferPrivate(k, ArrayBytes(k), k.m_default));
    });
  }

  template <typename Kind, typename E>
  static E ArrayGetAt(const Kind& k, int i, E outside) {
    if (i < 0 || i >= k.m_count) return outside;
    return Locked(outside, [&] {
      const E* values = static_cast<const E*>(CStsDataAccess::BufferGet(k, k.m_default, k.m_global));
      return values != nullptr ? values[i] : outside;
    });
  }

  template <typename Kind, typename E>
  static void ArraySetAt(Kind& k, int i, E value) {
    if (i < 0 || i >= k.m_count) return;
    LockedDo([&] {
      E* values = k.GetWritableArray();
      if (values == nullptr) return;
      const bool changed = std::memcmp(&values[i], &value, sizeof(E)) != 0;
      values[i] = value;
      if (changed) k.Changed();
    });
  }

  template <typename Kind>
  static void ArraySetToDefaultAt(Kind& k, int i, bool force) {
    if (i < 0 || i >= k.m_count) return;
    LockedDo([&] {
      if (k.m_slot == kStsSlotNone || (k.IsSetFlg(STSF_CLONEDBIT) && !force)) return;
      k.SetValAt(i, k.m_default[i]);
    });
  }

  template <typename Kind>
  static bool ArrayIsDefault(const Kind& k) {
    return Locked(false, [&] {
      if (k.m_slot == kStsSlotNone) return true;
      const auto* values = k.GetValue();
      if (values == nullptr) return false;
      for (int i = 0; i < k.m_count; ++i) {
        if (!(values[i] == k.m_default[i])) return false;
      }
      return true;
    });
  }

  template <typename Kind, typename E>
  static bool ChangeArrayDefault(Kind& k, const E* values) {
    return ChangeDefault(k, [&] {
      if (values == nullptr) return;
      for (int i = 0; i < k.m_count; ++i) k.m_default[i] = values[i];
    });
  }

  // Owned array copies (new[]); null values give zeros.
  template <typename E>
  static E* ArrayCopy(const E* values, int count) {
    E* copy = new E[count > 0 ? count : 1]();
    if (values != nullptr && count > 0) std::memcpy(copy, values, sizeof(E) * static_cast<size_t>(count));
    return copy;
  }

  // Releases the kind's slot (width 8 for every buffer and reference slot).
  template <typename Kind>
  static void FreeSlot(Kind& k, uint32_t width) {
    LockedDo([&] { k.FreeSlot(width); });
  }

 private:
  template <typename C>
  static size_t TextBytes(const C* s) {
    return (vek::sts::TextLength(s) + 1) * sizeof(C);
  }

  template <typename Kind>
  static size_t ArrayBytes(const Kind& k) {
    return sizeof(*k.m_default) * static_cast<size_t>(k.m_count);
  }
};
