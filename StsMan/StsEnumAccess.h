// Internal: what the library itself does with enumeration types beyond their
// public members: the storage and the load-time build of et_BOOL.
#pragma once

#include <cstdarg>
#include <vector>

#include "StsManEnum.h"

struct CStsEnumAccess {
  // Storage of et_BOOL: constant-initialised to the empty type, filled and emptied
  // by the load order, and never destroyed by a static destructor of its own.
  union BoolStorage {
    CEnumType type;
    constexpr BoolStorage() : type() {}
    ~BoolStorage() {}
  };

  // Name/value pairs from an argument list (name and value given, then pairs
  // until a null name), ending with a null-named element.
  static std::vector<SEnumTypeElement> Pairs(const char* name, int value, va_list args);

  // Load order: builds et_BOOL's elements, and frees them again at unload.
  static void BuildBoolType();
  static void FreeBoolType() noexcept;
};

// Ownership of the enumeration type of an int or int-array setting. The owner
// count changes only with the value section held.
struct CStsEnumOwner {
  // The type a setting carries for `type`: et_BOOL for null or et_BOOL (not
  // owned), the caller's type, or with ownCopy a private copy that the setting
  // owns (*owns set, one owner counted).
  static CEnumType* Take(const CEnumType* type, bool ownCopy, uint8_t* owns);
  // A new type built from elements, owned by the setting.
  static CEnumType* Build(const SEnumTypeElement* elements, uint8_t* owns);
  // A copy of a setting shares its type: one more owner when the source owns it.
  static void Share(CEnumType* type, uint8_t owns);
  // Drops the setting's ownership: one owner less, the type deleted at 0.
  static void Drop(CEnumType*& type, uint8_t& owns) noexcept;
};
