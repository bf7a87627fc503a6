// CEnumType: the elements of an enumeration in the order given, with two sorted
// index lists (by value and by name), and the library's boolean type et_BOOL.
#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "RmString.h"
#include "StsManEnum.h"
#include "StsMan/StsEnumAccess.h"

namespace {

// Keeps an enumeration as a packed element block with its names, plus two index lists sorted by
// unsigned value and by name. The constructors gather their input in different forms and pass it
// to Build, which copies everything; Release undoes this. Lookups search the sorted lists but
// return positions in the order given, or -1. et_BOOL is filled by BuildBoolType and emptied by
// FreeBoolType, and behaves as an empty type outside that span.
bool ValueBefore(const SEnumTypeElement& a, const SEnumTypeElement& b) {
  return static_cast<uint32_t>(a.value) < static_cast<uint32_t>(b.value);
}

// strcmp compares as unsigned bytes, the order the name list is kept in.
int CompareNames(const SEnumTypeElement& a, const SEnumTypeElement& b) { return std::strcmp(a.name, b.name); }

// Inserts index i into list (i entries sorted by cmp): binary search, a greater
// key moves right, a smaller one left, an equal key goes directly before the
// equal one found.
template <typename Cmp>
void InsertIndex(int* list, int i, const SEnumTypeElement* elements, Cmp cmp) {
  int lo = 0;
  int hi = i;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = cmp(elements[i], elements[list[mid]]);
    if (c > 0) {
      lo = mid + 1;
    } else if (c < 0) {
      hi = mid;
    } else {
      // For the names B, A, B the list grows as [0], [1,0], [1,2,0]: the second B goes before the
      // first, so the earliest of equal keys stays last in its group.
      lo = mid;
      break;
    }
  }
  // The ranges overlap, hence memmove. The list needs room for i + 1 entries.
  std::memmove(list + lo + 1, list + lo, sizeof(int) * static_cast<size_t>(i - lo));
  list[lo] = i;
}

int ElementCount(const SEnumTypeElement* elements) {
  int n = 0;
  if (elements != nullptr) {
    while (elements[n].name != nullptr) ++n;
  }
  return n;
}

}  // namespace

// The elements and their names share one block: a packed element keeps its name
// pointer at a 4-byte offset, where a scan for pointers (a leak checker's) does
// not look, so the names must not be blocks of their own.
std::vector<SEnumTypeElement> CStsEnumAccess::Pairs(const char* name, int value, va_list args) {
  std::vector<SEnumTypeElement> pairs;
  while (name != nullptr) {
    pairs.push_back(SEnumTypeElement{name, value});
    name = va_arg(args, const char*);
    // The closing null name has no value after it, so reading one would run past the arguments.
    if (name != nullptr) value = va_arg(args, int);
  }
  // The terminator lets ElementCount stop when only the data pointer is passed on.
  pairs.push_back(SEnumTypeElement{nullptr, 0});
  return pairs;
}

// Expects an empty type: it frees no earlier block and counts up from the current m_count.
// Elements with a null name are skipped, so later ones move to lower indexes.
void CEnumType::Build(const SEnumTypeElement* elements, int count) {
  size_t kept = 0;
  size_t nameBytes = 0;
  for (int i = 0; i < count; ++i) {
    if (elements[i].name == nullptr) continue;
    ++kept;
    nameBytes += std::strlen(elements[i].name) + 1;
  }
  // One extra zeroed element ends the list with a null name. FALSE and TRUE need three elements
  // plus 6 + 5 name bytes.
  const size_t elementBytes = (kept + 1) * sizeof(SEnumTypeElement);
  char* block = static_cast<char*>(::operator new(elementBytes + nameBytes));
  std::memset(block, 0, elementBytes);
  m_elements = reinterpret_cast<SEnumTypeElement*>(block);
  try {
    m_valueOrder = new int[kept + 1];
    m_nameOrder = new int[kept + 1];
  } catch (...) {
    // m_elements is already set and an order list not yet allocated is still null, so Release
    // frees exactly what exists.
    Release();
    throw;
  }
  char* names = block + elementBytes;
  for (int i = 0; i < count; ++i) {
    if (elements[i].name == nullptr) continue;
    const size_t n = std::strlen(elements[i].name) + 1;
    strcpy_r(names, n, elements[i].name);
    m_elements[m_count].name = names;
    m_elements[m_count].value = elements[i].value;
    names += n;
    ++m_count;
  }
  for (int i = 0; i < m_count; ++i) {
    // Comparing as unsigned puts negative values last: 2, -1, 0 give the order [2,0,1].
    InsertIndex(m_valueOrder, i, m_elements, [](const SEnumTypeElement& a, const SEnumTypeElement& b) {
      return ValueBefore(b, a) ? 1 : ValueBefore(a, b) ? -1 : 0;
    });
    InsertIndex(m_nameOrder, i, m_elements, CompareNames);
  }
}

void CEnumType::Release() noexcept {
  ::operator delete(m_elements);
  delete[] m_valueOrder;
  delete[] m_nameOrder;
  // Cleared so that a repeated Release is harmless and Build can start again from zero.
  m_elements = nullptr;
  m_valueOrder = nullptr;
  m_nameOrder = nullptr;
  m_count = 0;
}

CEnumType::CEnumType(const CEnumType* other, ENUMFALLBACK fallback) : CEnumType() {
  // A fallback passed in replaces the one of other; null inherits it.
  m_fallback = fallback != nullptr ? fallback : (other != nullptr ? other->m_fallback : nullptr);
  if (other != nullptr) Build(other->m_elements, other->m_count);
  else Build(nullptr, 0);
}

CEnumType::CEnumType(int first, int last, const char* (*nameOf)(int), ENUMFALLBACK fallback) : CEnumType() {
  m_fallback = fallback;
  std::vector<SEnumTypeElement> elements;
  if (nameOf != nullptr) {
    // last is excluded: 2 to 5 asks for the names of 2, 3 and 4. If nameOf returns null for 3,
    // value 4 ends up at index 1.
    for (int64_t v = first; v < last; ++v) {
      elements.push_back(SEnumTypeElement{nameOf(static_cast<int>(v)), static_cast<int>(v)});
    }
  }
  Build(elements.data(), static_cast<int>(elements.size()));
}

CEnumType::CEnumType(const SEnumTypeElement* elements, ENUMFALLBACK fallback) : CEnumType() {
  m_fallback = fallback;
  Build(elements, ElementCount(elements));
}

CEnumType::CEnumType(ENUMFALLBACK fallback, const char* name, int value, ...) : CEnumType() {
  m_fallback = fallback;
  va_list args;
  va_start(args, value);
  const std::vector<SEnumTypeElement> pairs = CStsEnumAccess::Pairs(name, value, args);
  va_end(args);
  // The count leaves out the terminator that Pairs appended.
  Build(pairs.data(), static_cast<int>(pairs.size()) - 1);
}

CEnumType::CEnumType(const char* name, int value, ...) : CEnumType() {
  va_list args;
  va_start(args, value);
  const std::vector<SEnumTypeElement> pairs = CStsEnumAccess::Pairs(name, value, args);
  va_end(args);
  Build(pairs.data(), static_cast<int>(pairs.size()) - 1);
}

CEnumType::~CEnumType() { Release(); }

// The search must use strcmp, the order m_nameOrder was built in. The fallback sees only names
// that were not found, and its result is returned unchecked as the index.
int CEnumType::GetIndexOfName(const char* name) const {
  if (name == nullptr) return -1;
  int lo = 0;
  int hi = m_count;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(name, m_elements[m_nameOrder[mid]].name);
    if (c == 0) return m_nameOrder[mid];
    if (c > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return m_fallback != nullptr ? m_fallback(name) : -1;
}

// Finds the element with the greatest unsigned value whose bits all lie in bits. With values 1, 2,
// 6 and bits 5, both 6 and 2 need bit 2, so index 0 is returned. Among equal values the first one
// given wins.
int CEnumType::GetIndexOfGreatestSet(unsigned int bits) const {
  if (m_count == 0 || static_cast<uint32_t>(m_elements[m_valueOrder[0]].value) > bits) return -1;
  for (int k = m_count - 1; k >= 0; --k) {
    const int index = m_valueOrder[k];
    const uint32_t v = static_cast<uint32_t>(m_elements[index].value);
    // A zero element fits any mask, so it is returned only for bits 0.
    if (bits == 0) {
      if (v == 0) return index;
    } else if (v != 0 && (v & ~bits) == 0) {
      return index;
    }
  }
  return -1;
}

// ---- et_BOOL ------------------------------------------------------------------

namespace {

// The results are element indexes of et_BOOL, which equal its values because FALSE is given first.
int ParseBoolWord(const char* word) {
  if (stricmp_r(word, "false") == 0 || stricmp_r(word, "no") == 0) return 0;
  if (stricmp_r(word, "true") == 0 || stricmp_r(word, "yes") == 0) return 1;
  return -1;
}

constinit CStsEnumAccess::BoolStorage g_boolType;

}  // namespace

// Only the contents change at load and unload; the address stays fixed, and settings compare
// against it to recognise the type.
VEK_API CEnumType& et_BOOL = g_boolType.type;

void CStsEnumAccess::BuildBoolType() {
  static const SEnumTypeElement kElements[] = {{"FALSE", 0}, {"TRUE", 1}, {nullptr, 0}};
  // Frees any earlier build first, so calling this twice neither leaks nor appends elements.
  g_boolType.type.Release();
  g_boolType.type.m_fallback = ParseBoolWord;
  g_boolType.type.Build(kElements, 2);
}

void CStsEnumAccess::FreeBoolType() noexcept {
  g_boolType.type.Release();
  // With no elements and no fallback, every later name lookup gives -1.
  g_boolType.type.m_fallback = nullptr;
}
